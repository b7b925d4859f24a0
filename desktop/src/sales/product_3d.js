// The sheet's 3D view of a module product of the Hendrak partner: the
// product's own elements side by side and a chip per element of its family.
// It mounts in the background; a mount that ends after its sheet closed or
// moved to another product shows nothing and frees what it made.
import ui_api from '../ui_api.js';
import { resolve_image_url } from '../warehouse/page_utils.js';
import { current_model } from '../ui_store.js';

let viewer = null;
let opening = 0;

const el = (id) => document.getElementById(id);

// Disposes the mounted view; a mount still running is left to end unshown.
export function dispose_product_3d() {
  opening += 1;
  const mounted = viewer;
  viewer = null;
  mounted?.dispose();
}

// Mounts the 3D view for the product's model; answers when it is shown or given up.
export async function mount_product_3d(model_row) {
  const mine = opening;
  const stale = () => mine !== opening;
  try {
    const viewer_module = await import('./viewer/configurator.js');
    const { elementDims, glbPathFor, ownElementKeys, mountConfigurator } = viewer_module;
    const family = String(model_row?.name ?? '').trim().split(/\s+/)[0] ?? '';
    let elements = [];
    try {
      const answer = await ui_api.glbElements(family);
      if (Array.isArray(answer)) elements = answer;
    } catch {
      elements = [];
    }
    if (stale() || elements.length === 0) return;
    const models = current_model()?.models ?? [];
    const base = models.find((m) => typeof m?.name === 'string' && m.name.toLowerCase() === family.toLowerCase());
    const dims = elementDims(base?.specs);
    const url_of = (element) => {
      const path = glbPathFor(family, element);
      return path ? resolve_image_url(path) : null;
    };
    const primaryUrls = ownElementKeys(model_row.name, family, elements).map(url_of).filter(Boolean);
    if (primaryUrls.length === 0) return;
    const modules = elements.map((element) => {
      const size = dims.get(String(element).toLowerCase());
      return { label: size ? `${element} · ${size}` : element, url: url_of(element) };
    }).filter((module) => module.url);
    el('product-3d-section').hidden = false;
    const status = el('product-3d-status');
    // Each opening mounts into a host of its own, so that a stale mount
    // cleans up only after itself.
    const host = document.createElement('div');
    host.className = 'product-3d-host';
    el('product-3d').append(host);
    const handle = await mountConfigurator(host, {
      primaryUrls,
      primaryLabel: model_row.name,
      modules,
      onStatus: (text) => {
        if (!stale()) status.textContent = text;
      },
    });
    if (stale()) {
      handle.dispose();
      host.remove();
      return;
    }
    viewer = handle;
  } catch (failure) {
    if (!stale()) console.warn('configurator: mount failed', failure);
  }
}
