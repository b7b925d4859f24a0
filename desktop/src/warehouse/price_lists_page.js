// The price lists page and the publishing page: the producer firms and their
// spreadsheet column mapping, price lists staged from a file, each import
// taken through confirmation with our prices on its rows, and the confirmed
// imports of every firm published with their new models' categories. Both
// pages share one state, one render pass and one action runner; every
// change is a bus command, and the cards follow the facts that come back.
import {
  error_text, whFirmCreate, whFirmUpdate, whModelCategorize, whOurPriceSet, whPriceListConfirm,
  whPriceListMappingSet, whPriceListPublish, whPriceListStageFromFile, whPriceListVoid,
} from '../ui_api.js';
import { translate } from '../i18n.js';
import { register_page } from '../page_registry.js';
import { enable_row_navigation, has_permission } from '../ui_shell.js';
import { pager_row, render_pager } from '../pager.js';
import { read_file_base64 } from './file_base64.js';
import {
  MAPPING_TARGETS, category_options, firm_mapping_entries, firm_slug, mapping_entries, read_our_price, status_label, target_label,
} from './price_list_rules.js';
import { text_element } from './text_element.js';

export const PRICE_LIST_IDS = Object.freeze([
  'wh-pricelists-view', 'pricelists-error', 'pricelists-firm', 'firm-rename-btn', 'firm-new-name', 'firm-new-btn',
  'pricelists-firm-empty', 'pricelists-firm-body', 'mapping-edit-btn', 'mapping-summary', 'mapping-editor',
  'import-file', 'import-stage-btn', 'import-file-name', 'imports-list', 'imports-empty',
  'wh-publish-view', 'publish-error', 'pending-list', 'pending-empty', 'uncategorized-list', 'uncategorized-empty',
]);

const ROW_COLUMNS = ['Model', 'Damask', 'Var.', 'Colour', 'Group', 'Purchase', 'Firm code', 'SKU'];

const state = {
  model: null,
  firm_id: null,
  editor_open: false,
  choosing_category: false,
  file: null,
  permission: false,
  imports_page: { n: 1 },
  rows_pages: new Map(),
  pending_page: { n: 1 },
  models_page: { n: 1 },
  // Our prices typed but not sent yet, by row id: the rows table is drawn
  // again on every model change and would lose them.
  typed: new Map(),
};

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);

// The permission flag: the navigation shows both pages only while it holds.
export function price_lists_permission() {
  return state.permission;
}

// For tests: forget what the pages hold.
export function reset_price_lists() {
  Object.assign(state, {
    model: null, firm_id: null, editor_open: false, choosing_category: false, file: null, permission: false,
    imports_page: { n: 1 }, pending_page: { n: 1 }, models_page: { n: 1 },
  });
  state.rows_pages.clear();
  state.typed.clear();
}

function show_error(id, text) {
  $(id).textContent = text;
  $(id).hidden = false;
}

function clear_error(id) {
  $(id).textContent = '';
  $(id).hidden = true;
}

// A failure of one of the page's own checks, its text already translated.
class PageCheck extends Error {}
const check_failed = (key) => new PageCheck(translate(key));

// Runs an action of either page: both error lines are cleared first and
// show the failure's text when it fails. Answers whether it succeeded.
export async function run_price_list_action(action) {
  clear_error('pricelists-error');
  clear_error('publish-error');
  try {
    await action();
    return true;
  } catch (failure) {
    const text = error_text(failure);
    show_error('pricelists-error', text);
    show_error('publish-error', text);
    return false;
  }
}

// Runs the action with the button disabled until it ends.
async function while_disabled(button, action) {
  button.disabled = true;
  try {
    await action();
  } finally {
    button.disabled = false;
  }
}

function button(text, class_name, on_click) {
  const b = text_element('button', class_name, text);
  b.type = 'button';
  b.addEventListener('click', on_click);
  return b;
}

const rerender = () => render_price_lists(state.model);
const firms_of = (model) => list(model?.firms);
const selected_firm = () => firms_of(state.model).find((firm) => firm.firmId === state.firm_id) ?? null;

// ---- mapping ----------------------------------------------------------------------

function mapping_summary(firm) {
  const entries = firm_mapping_entries(firm);
  if (!entries.length) return translate('No mapping — set the columns before the first import.');
  return entries.map((entry) => `${translate(target_label(entry.targetField))} ← „${entry.sourceColumn ?? ''}“`).join(' · ');
}

function draw_mapping_closed(firm) {
  $('mapping-editor').hidden = true;
  $('mapping-edit-btn').textContent = translate('Edit');
  $('mapping-summary').hidden = false;
  $('mapping-summary').textContent = mapping_summary(firm);
}

function draw_mapping_editor(firm) {
  $('mapping-summary').hidden = true;
  $('mapping-editor').hidden = false;
  $('mapping-edit-btn').textContent = translate('Save');
  const sources = new Map(firm_mapping_entries(firm).map((entry) => [entry.targetField, entry.sourceColumn]));
  const grid = text_element('div', 'mapping-grid');
  for (const { value, label } of MAPPING_TARGETS) {
    const caption = text_element('span', '', translate(label));
    const input = text_element('input', 'input mapping-source');
    input.type = 'text';
    input.autocomplete = 'off';
    input.dataset.target = value;
    input.placeholder = translate('column for “{f}”', { f: translate(label) });
    input.setAttribute('aria-label', translate(label));
    input.value = sources.get(value) ?? '';
    grid.append(caption, input);
  }
  const save = button(translate('Save the mapping'), 'btn btn-primary', () => { save_mapping(); });
  $('mapping-editor').replaceChildren(grid, save);
}

// Saves the editor's columns as the firm's whole mapping (errors only in
// the price lists' error line).
export async function save_mapping() {
  if (!state.firm_id) return;
  const inputs = [...$('mapping-editor').querySelectorAll('input.mapping-source')]
    .map((input) => ({ target: input.dataset.target, text: input.value }));
  const mappings = mapping_entries(inputs);
  if (!mappings.length) {
    show_error('pricelists-error', translate('mapping: set at least one column'));
    return;
  }
  try {
    await whPriceListMappingSet({ firmId: state.firm_id, sheet: null, mappings });
    state.editor_open = false;
    clear_error('pricelists-error');
  } catch (failure) {
    show_error('pricelists-error', error_text(failure));
  }
}

function on_mapping_button() {
  if (state.editor_open) {
    save_mapping();
    return;
  }
  if (!state.firm_id) return;
  state.editor_open = true;
  rerender();
  draw_mapping_editor(selected_firm());
}

// ---- import cards ---------------------------------------------------------------

// The import report block: new models, changed rows and errors.
export function import_report_block(report) {
  const block = text_element('div', 'import-report');
  for (const entry of list(report?.new)) {
    block.append(text_element('div', '', translate('{name} — new model · {n} new SKUs · no category', {
      n: entry?.productCount ?? 0, name: entry?.name ?? '',
    })));
  }
  const changed = list(report?.changed);
  if (changed.length) block.append(text_element('div', '', translate('Changed: {n}', { n: changed.length })));
  const errors = list(report?.errors);
  if (errors.length) {
    block.append(text_element('div', 'form-error', translate('Errors: {e}', {
      e: errors.map((error) => error?.reason ?? '').join('; '),
    })));
  }
  return block;
}

function our_price_cell(row) {
  const cell = text_element('td', 'our-price-cell');
  const input = text_element('input', 'input mono our-price');
  input.type = 'number';
  input.min = '0';
  input.step = '0.01';
  input.style.width = '6.5rem';
  input.dataset.rowId = String(row.rowId ?? '');
  const typed = state.typed.get(row.rowId);
  input.value = typed ?? (row.ourPrice == null ? '' : String(row.ourPrice));
  input.setAttribute('aria-label', translate('Our price'));
  input.addEventListener('input', () => { state.typed.set(row.rowId, input.value); });
  const label = translate('Set our price for the row');
  const send = button('↩', 'btn', () => {
    run_price_list_action(async () => {
      const read = read_our_price(input.value);
      if (read.error) throw check_failed(read.error);
      await whOurPriceSet(row.rowId, read.price);
      state.typed.delete(row.rowId);
    });
  });
  send.title = label;
  send.setAttribute('aria-label', label);
  cell.append(input, send);
  return cell;
}

function rows_table(entry, with_our_price) {
  const columns = ROW_COLUMNS.length + (with_our_price ? 1 : 0);
  let page = state.rows_pages.get(entry.importId);
  if (!page) {
    page = { n: 1 };
    state.rows_pages.set(entry.importId, page);
  }
  const { rows, pager } = render_pager(list(entry.rows), page, rerender);
  const table = text_element('table', 'table import-rows');
  const head = text_element('tr');
  for (const title of [...ROW_COLUMNS, ...(with_our_price ? ['Our price'] : [])]) head.append(text_element('th', '', translate(title)));
  table.append(text_element('thead'));
  table.tHead.append(head);
  const body = text_element('tbody');
  for (const row of rows) {
    const tr = text_element('tr');
    const texts = [
      row.rawModel, row.rawFabric, row.rawVariant, row.rawColor, row.groupName, row.purchasePrice, row.firmCode,
      row.productId ? `${String(row.productId).slice(0, 8)} ✓` : '—',
    ];
    for (const text of texts) tr.append(text_element('td', '', text == null ? '' : String(text)));
    if (with_our_price) tr.append(our_price_cell(row));
    body.append(tr);
  }
  const pager_tr = pager_row(pager, columns);
  if (pager_tr) body.append(pager_tr);
  table.append(body);
  enable_row_navigation(body);
  const wrap = text_element('div', 'table-wrap');
  wrap.append(table);
  return wrap;
}

function action_row(...buttons) {
  const row = text_element('div', 'order-form-actions');
  row.append(...buttons);
  return row;
}

function valid_from_text(valid_from) {
  if (!valid_from) return '';
  const date = new Date(valid_from);
  if (Number.isNaN(date.getTime())) return '';
  return ` — ${translate('valid from {d}', { d: date.toLocaleDateString() })}`;
}

function import_card(entry) {
  const card = text_element('div', 'import-card');
  card.dataset.importId = String(entry.importId ?? '');
  const head = text_element('div', 'import-head');
  let title = `${entry.fileName || translate('import')} · ${translate(status_label(entry.status))}`;
  if (entry.versionNo != null) title += ` · v${entry.versionNo}`;
  head.append(text_element('strong', '', title));
  card.append(head);
  switch (entry.status) {
    case 'draft': {
      const warnings = list(entry.report?.warnings);
      if (warnings.length) card.append(text_element('p', 'muted', translate('Warnings: {w}', { w: warnings.join('; ') })));
      card.append(rows_table(entry, false), action_row(
        button(translate('Confirm (resolution)'), 'btn btn-primary', () => {
          run_price_list_action(() => whPriceListConfirm(entry.importId));
        }),
        button(translate('Void'), 'btn', () => { run_price_list_action(() => whPriceListVoid(entry.importId)); }),
      ));
      break;
    }
    case 'confirmed':
      card.append(import_report_block(entry.report), rows_table(entry, true), action_row(
        button(translate('To publishing'), 'btn btn-primary', () => { $('nav-wh-publish')?.click(); }),
      ));
      break;
    case 'published':
      card.append(text_element('p', 'muted', translate('Published{valid}.', { valid: valid_from_text(entry.validFrom) })));
      break;
    case 'void':
      card.append(text_element('p', 'muted', translate('Void — the rows are not visible.')));
      break;
    default:
      card.append(text_element('p', 'muted', translate('Rejected by the service — see the reason in the logs.')));
  }
  return card;
}

// The focused our-price input's row id, so that a redraw can give the focus
// to its new input.
function focused_row_id() {
  const focused = document.activeElement;
  if (!focused?.classList?.contains('our-price') || !$('imports-list').contains(focused)) return null;
  return focused.dataset.rowId;
}

function refocus_row(row_id) {
  if (row_id == null) return;
  const input = [...$('imports-list').querySelectorAll('input.our-price')].find((el) => el.dataset.rowId === row_id);
  input?.focus();
}

function draw_imports(model) {
  const imports = list(model?.priceImports).filter((entry) => entry.firmId === state.firm_id);
  $('imports-empty').hidden = imports.length > 0;
  const { rows, pager } = render_pager(imports, state.imports_page, rerender);
  const focused = focused_row_id();
  $('imports-list').replaceChildren(...rows.map(import_card), ...(pager ? [pager] : []));
  refocus_row(focused);
}

// ---- publishing page --------------------------------------------------------------

function category_select(label, first_entry, options) {
  const select = text_element('select', 'input');
  select.setAttribute('aria-label', label);
  const first = text_element('option', '', translate(first_entry));
  first.value = '';
  select.append(first);
  for (const { value, label: text } of options) {
    const option = text_element('option', '', text);
    option.value = value;
    select.append(option);
  }
  select.addEventListener('focus', () => { state.choosing_category = true; });
  select.addEventListener('blur', () => { state.choosing_category = false; });
  return select;
}

// A drop-down and its button that categorise one model; an empty choice
// fails with the check's text.
function categorize_row(model_id, caption, first_entry, button_text, empty_check, options) {
  const row = text_element('div', 'order-form-actions');
  const select = category_select(translate('Category for {name}', { name: caption.name }), first_entry, options);
  const set = button(translate(button_text), 'btn', () => {
    run_price_list_action(async () => {
      if (!select.value) throw check_failed(empty_check);
      await whModelCategorize(model_id, select.value);
    });
  });
  row.append(text_element('span', '', caption.text), select, set);
  return row;
}

function pending_card(entry, options) {
  const card = text_element('div', 'import-card');
  card.dataset.importId = String(entry.importId ?? '');
  const version = entry.versionNo ?? '?';
  const head = text_element('div', 'import-head');
  head.append(text_element('strong', '', `${entry.fileName || translate('import')} · v${version}`));
  card.append(head, import_report_block(entry.report));
  const fresh = list(entry.report?.new);
  for (const model of fresh) {
    const name = String(model?.name ?? '');
    card.append(categorize_row(model?.modelId, { name, text: translate('{name} — no category', { name }) },
      '— no category (warning) —', 'Set category', 'category: pick from the tree or publish without', options));
  }
  const text = fresh.length > 0
    ? translate('Publish v{v} (warning: {n} models without category)', { v: version, n: fresh.length })
    : translate('Publish v{v}', { v: version });
  card.append(action_row(button(text, 'btn btn-primary', () => {
    run_price_list_action(() => whPriceListPublish(entry.importId));
  })));
  return card;
}

function draw_publishing(model) {
  const pending = list(model?.priceImports).filter((entry) => entry.status === 'confirmed');
  $('pending-empty').hidden = pending.length > 0;
  const bare = list(model?.models).filter((m) => !m.categoryId);
  $('uncategorized-empty').hidden = bare.length > 0;
  const pending_view = render_pager(pending, state.pending_page, rerender);
  const models_view = render_pager(bare, state.models_page, rerender);
  if (state.choosing_category) return;
  const options = category_options(model);
  $('pending-list').replaceChildren(...pending_view.rows.map((entry) => pending_card(entry, options)),
    ...(pending_view.pager ? [pending_view.pager] : []));
  $('uncategorized-list').replaceChildren(...models_view.rows.map((m) => {
    const name = String(m.name ?? '');
    return categorize_row(m.modelId, { name, text: name }, '— no category —', 'Set', 'category: pick from the tree', options);
  }), ...(models_view.pager ? [models_view.pager] : []));
}

// ---- render ----------------------------------------------------------------------------

function draw_firms(model) {
  const firms = firms_of(model);
  $('pricelists-firm-empty').hidden = firms.length > 0;
  $('pricelists-firm-body').hidden = firms.length === 0;
  const select = $('pricelists-firm');
  select.replaceChildren(...firms.map((firm) => {
    const option = text_element('option', '', String(firm.name ?? ''));
    option.value = firm.firmId;
    return option;
  }));
  if (!firms.some((firm) => firm.firmId === state.firm_id)) state.firm_id = firms[0]?.firmId ?? null;
  select.value = state.firm_id ?? '';
}

// Draws both pages from the model.
export function render_price_lists(model) {
  state.model = model;
  draw_firms(model);
  if (state.firm_id) {
    if (state.editor_open) $('mapping-edit-btn').textContent = translate('Save');
    else draw_mapping_closed(selected_firm());
    draw_imports(model);
  }
  $('publish-error').hidden = true;
  draw_publishing(model);
}

// ---- controls ----------------------------------------------------------------------

function on_firm_change() {
  state.firm_id = $('pricelists-firm').value || null;
  state.imports_page.n = 1;
  state.rows_pages.clear();
  state.typed.clear();
  state.editor_open = false;
  state.choosing_category = false;
  rerender();
}

async function create_firm() {
  const name = $('firm-new-name').value.trim();
  if (!name) {
    show_error('pricelists-error', translate('new firm: enter a name'));
    return;
  }
  await while_disabled($('firm-new-btn'), () => run_price_list_action(async () => {
    await whFirmCreate({ name, slug: firm_slug(name) });
    $('firm-new-name').value = '';
    clear_error('pricelists-error');
  }));
}

function rename_firm() {
  const firm = selected_firm();
  const select = $('pricelists-firm');
  if (!firm || select.hidden) return;
  const input = text_element('input', 'input');
  input.type = 'text';
  input.value = String(firm.name ?? '');
  input.setAttribute('aria-label', translate('Rename firm'));
  let finished = false;
  const finish = (save) => {
    if (finished) return;
    finished = true;
    const text = input.value.trim();
    input.remove();
    select.hidden = false;
    if (!save || !text || text === String(firm.name ?? '')) return;
    run_price_list_action(async () => {
      await whFirmUpdate(firm.firmId, text);
      clear_error('pricelists-error');
    });
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      finish(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      finish(false);
    }
  });
  input.addEventListener('blur', () => finish(true));
  select.hidden = true;
  select.after(input);
  input.focus();
  input.select();
}

function choose_file() {
  state.file = $('import-file').files?.[0] ?? null;
  $('import-file-name').textContent = state.file?.name ?? '';
}

async function stage_file() {
  if (!state.firm_id) {
    show_error('pricelists-error', translate('import: pick a firm'));
    return;
  }
  const file = state.file;
  if (!file) {
    show_error('pricelists-error', translate('import: pick an .xlsx file'));
    return;
  }
  const firm_id = state.firm_id;
  await while_disabled($('import-stage-btn'), () => run_price_list_action(async () => {
    let content;
    try {
      content = await read_file_base64(file);
    } catch {
      throw check_failed('import: the file could not be read');
    }
    await whPriceListStageFromFile({ firmId: firm_id, fileName: file.name, fileBase64: content });
    $('import-file').value = '';
    state.file = null;
    $('import-file-name').textContent = '';
    clear_error('pricelists-error');
  }));
}

export function wire_price_lists_page() {
  $('pricelists-firm').addEventListener('change', on_firm_change);
  $('firm-new-btn').addEventListener('click', () => { create_firm(); });
  $('firm-rename-btn').addEventListener('click', rename_firm);
  $('mapping-edit-btn').addEventListener('click', on_mapping_button);
  $('import-file').addEventListener('change', choose_file);
  $('import-stage-btn').addEventListener('click', () => { stage_file(); });
  $('mapping-edit-btn').textContent = translate('Edit');
}

export function apply_price_list_permissions(auth) {
  state.permission = has_permission(auth, 'warehouse', 'manage');
  for (const id of ['nav-wh-pricelists', 'nav-wh-publish']) {
    const entry = $(id);
    if (entry) entry.hidden = !state.permission;
  }
  if (!state.permission) {
    $('wh-pricelists-view').hidden = true;
    $('wh-publish-view').hidden = true;
  }
}

register_page({
  name: 'pricelists',
  ids: PRICE_LIST_IDS,
  wire: wire_price_lists_page,
  areas: { pricing: render_price_lists },
  on_language: () => {
    $('mapping-edit-btn').textContent = translate(state.editor_open ? 'Save' : 'Edit');
  },
  apply_permissions: apply_price_list_permissions,
  view_condition: (key) => (key === 'wh-pricelists' || key === 'wh-publish' ? state.permission : undefined),
});
