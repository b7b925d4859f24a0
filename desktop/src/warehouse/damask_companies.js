// The companies pane of the damask page: the supplier companies whose fabric
// catalogs are in the system, and the dialog with a company's catalog nodes
// and its price profile, saved as one command.
import { error_text, whFirmPriceProfileSet } from '../ui_api.js';
import { translate } from '../i18n.js';
import { PROFILE_NUMBERS, profile_arguments } from './price_profile.js';
import { text_element } from './text_element.js';

// Catalog nodes that group others and are not fabrics of their own.
const GROUPING_NODES = new Set(['category', 'collection']);
const RECEIPT_CHARS = 60;
const ERROR_CHARS = 160;

const state = {
  catalogs: [],
  // The firm whose profile the dialog shows, and that profile as shown.
  firm_id: null,
  shown: null,
};

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);
const first_chars = (text, n) => [...String(text ?? '')].slice(0, n).join('');

const company_name = (catalog) => catalog?.company?.name || catalog?.company?.slug || String(catalog?.firmId ?? '');
const local_time = (value) => {
  if (!value) return null;
  const time = new Date(value);
  return Number.isNaN(time.getTime()) ? null : time.toLocaleString();
};

// The number of a catalog's fabrics: its nodes that group nothing.
export function catalog_fabric_count(catalog) {
  return list(catalog?.nodes).filter((node) => !GROUPING_NODES.has(node?.type)).length;
}

export function render_damask_companies(model) {
  state.catalogs = list(model?.companyCatalogs);
  $('damask-imports-body').replaceChildren(...state.catalogs.map((catalog) => {
    const firm_id = String(catalog.firmId ?? '');
    const row = text_element('tr');
    row.dataset.firmId = firm_id;
    const open = text_element('button', 'btn link-like', company_name(catalog));
    open.type = 'button';
    open.dataset.firmId = firm_id;
    const name = text_element('td');
    name.append(open);
    const chip = text_element('span', 'chip', translate('in the system'));
    chip.dataset.status = 'created';
    const status = text_element('td');
    status.append(chip);
    row.append(name, text_element('td', 'mono', String(catalog_fabric_count(catalog))),
      text_element('td', 'mono', local_time(catalog.publishedAt) ?? '—'), status);
    return row;
  }));
  const empty = $('damask-imports-empty');
  empty.hidden = state.catalogs.length > 0;
  empty.textContent = state.catalogs.length ? '' : translate('no companies yet');
}

function node_rows(nodes) {
  const t = text_element('table', 'table');
  const head = text_element('tr');
  for (const header of ['Damask / colour', 'Type', 'Group', 'Price']) head.append(text_element('th', '', translate(header)));
  const thead = text_element('thead');
  thead.append(head);
  const body = text_element('tbody');
  for (const node of nodes) {
    const group = node?.data?.priceGroup;
    const price = Number(node?.data?.priceEur);
    const priced = node?.data?.priceEur != null && node.data.priceEur !== '' && Number.isFinite(price);
    const tr = text_element('tr');
    tr.append(
      text_element('td', '', String(node?.name ?? '')),
      text_element('td', '', translate(String(node?.type ?? ''))),
      text_element('td', '', group == null || group === '' ? '—' : String(group)),
      text_element('td', '', priced ? `€${price.toFixed(0)}` : '—'),
    );
    body.append(tr);
  }
  t.append(thead, body);
  return t;
}

const profile_input = (field) => $(`damask-profile-${field}`);

function fill_profile(profile) {
  $('damask-profile-source').value = profile?.transportSource ?? '';
  for (const [field, setting] of PROFILE_NUMBERS) {
    const value = profile?.[setting];
    profile_input(field).value = value == null ? '' : String(value);
  }
  $('damask-profile-peg').checked = profile?.bgnPeg === true;
  $('damask-profile-status').textContent = '';
}

// Fills the company dialog from the catalog and opens it.
export function open_company_dialog(catalog, model) {
  $('damask-import-title').textContent = company_name(catalog);
  $('damask-import-meta').textContent = [local_time(catalog?.publishedAt), `${translate('template v')}${catalog?.templateVersion ?? ''}`]
    .filter(Boolean).join(' · ');
  const nodes = list(catalog?.nodes);
  $('damask-import-details').replaceChildren(nodes.length
    ? node_rows(nodes)
    : text_element('p', 'muted', translate('no companies yet')));
  const profile = list(model?.firmProfiles).find((row) => row.firmId === catalog?.firmId) ?? null;
  fill_profile(profile);
  state.firm_id = catalog?.firmId ?? null;
  state.shown = profile;
  const dialog = $('damask-import-dialog');
  if (!dialog.open) dialog.showModal();
}

// Saves the profile the form holds for the dialog's firm.
export async function save_price_profile() {
  if (!state.firm_id) return;
  const fields = { source: $('damask-profile-source').value, peg: $('damask-profile-peg').checked };
  for (const [field] of PROFILE_NUMBERS) fields[field] = profile_input(field).value;
  const args = profile_arguments(state.firm_id, fields, state.shown);
  const save = $('damask-profile-save');
  const status = $('damask-profile-status');
  save.disabled = true;
  status.textContent = '…';
  try {
    const receipt = await whFirmPriceProfileSet(args);
    status.textContent = `изпратено ✓ ${first_chars(JSON.stringify(receipt ?? null), RECEIPT_CHARS)}`;
  } catch (failure) {
    status.textContent = `грешка: ${first_chars(error_text(failure), ERROR_CHARS)}`;
  } finally {
    save.disabled = false;
  }
}

// The table's clicks open a company; the dialog's buttons save and close.
export function wire_damask_companies(current_model) {
  $('damask-imports-body').addEventListener('click', (event) => {
    const carrier = event.target.closest?.('[data-firm-id]');
    if (!carrier) return;
    const catalog = state.catalogs.find((c) => String(c.firmId ?? '') === carrier.dataset.firmId);
    if (catalog) open_company_dialog(catalog, current_model());
  });
  $('damask-profile-save').addEventListener('click', () => { save_price_profile(); });
  $('damask-import-close').addEventListener('click', () => $('damask-import-dialog').close());
}
