// Order entry: the "New order" dialog searches the model's products and shows
// them as cards; a card opens the product sheet, and the sheet's "Add to
// order" turns the product, or the module configuration saved from it, into
// a priced line of the draft basket.
import { register_page } from '../page_registry.js';
import { translate } from '../i18n.js';
import { render_pager } from '../pager.js';
import { current_model } from '../ui_store.js';
import { resolve_image_url, show_toast } from '../warehouse/page_utils.js';
import { materialize_configuration } from './configurations.js';
import {
  FABRIC_IDS, chosen_variant, close_fabric_chooser, collator, redraw_fabric_chooser,
} from './fabric_chooser.js';
import { SHEET_IDS, open_product_sheet, product_sheet_open, refresh_module_palette, wire_product_sheet } from './product_sheet.js';
import { grid_products } from './product_grid_rules.js';
import { compositions_differ, fabric_of, model_of, order_unit_price, saved_composition } from './sales_price_rules.js';
import { chosen_options, composition_changed, working_composition } from './sheet_state.js';

const el = (id) => document.getElementById(id);

const ORDER_IDS = Object.freeze([
  'order-dialog', 'order-product-search', 'order-found-count', 'order-product-grid', 'order-grid-empty',
]);
const grid = { page: { n: 1 } };

const first_image = (images) => (Array.isArray(images) ? images.find((p) => typeof p === 'string' && p !== '') : undefined);

function product_card(model, product) {
  const card = document.createElement('button');
  card.type = 'button';
  card.className = 'product-card';
  card.setAttribute('data-product-id', product.productId);
  const tile = document.createElement('span');
  tile.className = 'product-tile';
  const url = resolve_image_url(first_image(product.images)) ?? resolve_image_url(first_image(model_of(model, product.modelId)?.images));
  if (url) {
    const img = document.createElement('img');
    img.alt = '';
    img.loading = 'lazy';
    img.src = url;
    tile.append(img);
  } else {
    const glyph = document.createElement('span');
    glyph.className = 'product-glyph';
    glyph.textContent = product.code || product.name || '';
    tile.append(glyph);
  }
  const name = document.createElement('span');
  name.className = 'product-name';
  name.textContent = product.name ?? '';
  card.append(tile, name);
  return card;
}

export function render_product_grid(model = current_model()) {
  const body = el('order-product-grid');
  const count = el('order-found-count');
  const empty = el('order-grid-empty');
  const { candidates, matches } = grid_products(model?.products, el('order-product-search').value, collator());
  if (matches === null) {
    count.hidden = true;
    empty.hidden = true;
    body.replaceChildren();
    return;
  }
  count.textContent = translate('Found {n} product(s)', { n: matches.length });
  count.hidden = false;
  const { rows, pager } = render_pager(matches, grid.page, () => render_product_grid());
  body.replaceChildren(...rows.map((product) => product_card(model, product)), ...(pager ? [pager] : []));
  empty.hidden = matches.length > 0;
  empty.textContent = matches.length > 0 ? '' : translate(candidates === 0
    ? 'No products yet — create them in Warehouse.' : 'No products match the search.');
}

export function open_order_dialog() {
  el('order-product-search').value = '';
  grid.page.n = 1;
  render_product_grid();
  const dialog = el('order-dialog');
  if (!dialog.open) dialog.showModal();
  el('order-product-search').focus();
}

// The product sheet closed with "Add to order": the product, or the module
// configuration saved from it, becomes a line of the draft basket.
export async function add_to_order(product) {
  let p = product;
  const working = working_composition.get(p.productId);
  if (working && compositions_differ(working, saved_composition(current_model(), p.productId))) {
    const saved = await materialize_configuration(p);
    if (!saved) return false;
    p = saved;
  }
  const model = current_model();
  const variant = chosen_variant(model, p.productId);
  const { price, currency } = order_unit_price(model, p, {
    variant_id: variant?.variantId, working: working_composition.get(p.productId),
  });
  if (price === null) {
    show_toast(translate('{code}: priced in {currency} — only EUR and BGN prices can be sold', {
      code: p.code || p.name || p.productId, currency: currency ?? '',
    }), 'err');
    return false;
  }
  const fabric = variant ? fabric_of(model, variant.fabricId) : null;
  const options = [...(chosen_options.get(p.productId)?.values() ?? [])];
  const { upsertDraft, draftQtyOf } = await import('./orders_page.js');
  const held = draftQtyOf(p.productId);
  const line = {
    productId: p.productId,
    name: p.name ?? '',
    code: p.code ?? '',
    ...(options.length ? { variant: options.join(' / ') } : {}),
    fabric: variant ? [fabric?.name, variant.exactColor].filter((part) => part).join(' · ') : '',
    qty: held > 0 ? held : 1,
    price,
    currency: 'EUR',
  };
  if (!upsertDraft(line)) return false;
  close_fabric_chooser();
  const dialog = el('order-dialog');
  if (dialog.open) dialog.close();
  return true;
}

function wire_order_entry() {
  // The button stands on the orders page.
  el('new-order-btn')?.addEventListener('click', open_order_dialog);
  el('order-product-search').addEventListener('input', () => {
    grid.page.n = 1;
    render_product_grid();
  });
  el('order-product-grid').addEventListener('click', (event) => {
    const card = event.target.closest?.('.product-card');
    if (!card) return;
    const id = card.getAttribute('data-product-id');
    const product = (current_model()?.products ?? []).find((p) => p?.productId === id);
    if (product) open_product_sheet(product);
  });
  const dialog = el('order-dialog');
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) dialog.close();
  });
  wire_product_sheet({ on_add: (product) => { add_to_order(product); } });
}

register_page({
  name: 'order-entry',
  ids: [...ORDER_IDS, ...SHEET_IDS, ...FABRIC_IDS],
  wire: wire_order_entry,
  areas: { 'product-grid': (model) => render_product_grid(model) },
  on_language: () => redraw_fabric_chooser(),
  on_models_whole: () => refresh_module_palette(),
  unsaved_work: () => product_sheet_open() || composition_changed.size > 0,
});

