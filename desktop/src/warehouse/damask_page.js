// The damask page: a partner producer's fabric collection and price list
// loaded through the bus, each import followed until the warehouse reports
// back, its report opened, and a fabric collection's preview applied or
// discarded. Its two other panes, the overview and the companies with their
// price profiles, have modules of their own.
import {
  error_text, whFabricGroupImportAbort, whFabricGroupImportConfirm, whFabricGroupImportStage,
  whPriceListTemplateImport,
} from '../ui_api.js';
import { translate } from '../i18n.js';
import { register_page } from '../page_registry.js';
import { read_file_base64 } from './file_base64.js';
import { IMPORT_TEMPLATES, history_status, template_key_of, without_error_prefix } from './damask_rules.js';
import { fill_import_report, set_report_title } from './damask_report.js';
import { render_damask_companies, wire_damask_companies } from './damask_companies.js';
import { render_damask_overview } from './damask_overview.js';

const TABS = Object.freeze(['import', 'catalogs', 'overview']);

// Drop zone → its file input.
const DROP_ZONES = Object.freeze({
  'damask-drop-pricelist': 'damask-file-pricelist',
  'damask-drop-xlsx': 'damask-file-xlsx',
});

const HISTORY_LENGTH = 8;
const WAIT_LABEL_MS = 60_000;
const REPORT_DELAY_MS = 900;

export const DAMASK_IDS = Object.freeze([
  ...TABS.map((tab) => `damask-tab-${tab}`), ...TABS.map((tab) => `damask-pane-${tab}`),
  'damask-company', 'damask-empty-state', 'damask-template-body', 'damask-template-note', 'damask-template-fields',
  'damask-pricelist-hint', 'damask-drop-pricelist', 'damask-file-pricelist', 'damask-pricelist-btn',
  'damask-pricelist-progress', 'damask-pricelist-steps', 'damask-pricelist-progress-label', 'damask-pricelist-error',
  'damask-fabrics-hint', 'damask-drop-xlsx', 'damask-file-xlsx', 'damask-import-btn', 'damask-group-progress',
  'damask-group-steps', 'damask-group-progress-label', 'damask-group-cancel', 'damask-report', 'damask-group-error',
  'damask-import-history', 'damask-overview-body',
  'damask-group-report-dialog', 'damask-group-report-title', 'damask-group-report-meta', 'damask-group-report-stats',
  'damask-group-report-summary', 'damask-group-report-details', 'damask-group-report-actions', 'damask-group-apply',
  'damask-group-discard', 'damask-group-report-close',
  'damask-imports-table', 'damask-imports-body', 'damask-imports-empty', 'damask-import-dialog', 'damask-import-title',
  'damask-import-meta', 'damask-import-details', 'damask-profile-form', 'damask-profile-source',
  'damask-profile-transport', 'damask-profile-markup', 'damask-profile-vat', 'damask-profile-promo',
  'damask-profile-doubling', 'damask-profile-peg', 'damask-profile-save', 'damask-profile-status', 'damask-import-close',
]);

const state = {
  model: null,
  // File input id → the file chosen or dropped there.
  files: new Map(),
  // The fabric collection import being followed: {importId, phase}.
  group_watch: null,
  // The import whose progress the fabric collection tile shows.
  group_shown: null,
  price_watch: { on: false, id: null, timer: null },
};

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);

// For tests: forget what the page holds.
export function reset_damask_page() {
  clearTimeout(state.price_watch.timer);
  Object.assign(state, {
    model: null, group_watch: null, group_shown: null, price_watch: { on: false, id: null, timer: null },
  });
  state.files.clear();
}

function show_line(id, text) {
  $(id).textContent = text;
  $(id).hidden = !text;
}

function select_tab(chosen) {
  for (const tab of TABS) {
    const on = tab === chosen;
    $(`damask-tab-${tab}`).setAttribute('data-active', String(on));
    $(`damask-tab-${tab}`).setAttribute('aria-selected', String(on));
    $(`damask-pane-${tab}`).hidden = !on;
  }
}

// ---- company chooser and template panel -------------------------------------------------

const collator = new Intl.Collator();

function draw_company_chooser(model) {
  const owners = new Set(list(model?.models).map((m) => m.firmId).filter(Boolean));
  const firms = list(model?.firms).filter((firm) => owners.has(firm.firmId))
    .sort((a, b) => collator.compare(String(a.name ?? ''), String(b.name ?? '')));
  const select = $('damask-company');
  const chosen = select.value;
  const first = document.createElement('option');
  first.value = '';
  first.dataset.i18n = '— choose a company —';
  first.textContent = translate('— choose a company —');
  const options = firms.map((firm) => {
    const option = document.createElement('option');
    option.value = firm.slug || firm.name || '';
    option.textContent = String(firm.name ?? '');
    return option;
  });
  select.replaceChildren(first, ...options);
  select.value = options.some((option) => option.value === chosen) ? chosen : '';
  show_template_panel(select.value);
}

function show_template_panel(value) {
  const key = value ? template_key_of(value) : null;
  $('damask-template-body').hidden = !value;
  $('damask-empty-state').hidden = Boolean(value);
  show_line('damask-template-note', value && !key ? translate('No import template for this company yet.') : '');
  $('damask-template-fields').hidden = !key;
  $('damask-pricelist-hint').textContent = key ? IMPORT_TEMPLATES[key].priceList : '';
  $('damask-fabrics-hint').textContent = key ? IMPORT_TEMPLATES[key].fabrics : '';
}

// ---- drop zones and files ---------------------------------------------------------------

const zone_of = (input_id) => $(Object.keys(DROP_ZONES).find((zone) => DROP_ZONES[zone] === input_id));

function remember_file(input_id, file) {
  if (file) state.files.set(input_id, file);
  else state.files.delete(input_id);
  const zone = zone_of(input_id);
  zone.classList.toggle('has-file', Boolean(file));
  const line = zone.querySelector('.drop-zone-file');
  line.textContent = file ? `${file.name} · ${Math.round(file.size / 1024)} KB` : '';
  line.hidden = !file;
}

// The file chosen for an input: the one remembered, else the input's first.
function chosen_file(input_id) {
  return state.files.get(input_id) ?? $(input_id).files?.[0] ?? null;
}

function clear_file(input_id) {
  $(input_id).value = '';
  remember_file(input_id, null);
}

function wire_drop_zone(zone_id, input_id) {
  const zone = $(zone_id);
  const input = $(input_id);
  input.addEventListener('change', () => remember_file(input_id, input.files?.[0] ?? null));
  zone.addEventListener('click', (event) => {
    if (event.target !== input) input.click();
  });
  zone.addEventListener('keydown', (event) => {
    if (event.target !== zone || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    input.click();
  });
  for (const type of ['dragenter', 'dragover']) {
    zone.addEventListener(type, (event) => {
      event.preventDefault();
      zone.classList.add('dragover');
    });
  }
  zone.addEventListener('dragleave', (event) => {
    event.preventDefault();
    zone.classList.remove('dragover');
  });
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('dragover');
    const file = event.dataTransfer?.files?.[0];
    if (!file) return;
    try {
      const transfer = new DataTransfer();
      transfer.items.add(file);
      input.files = transfer.files;
    } catch {
      // The remembered file is the chosen one all the same.
    }
    remember_file(input_id, file);
  });
}

// Reads a file for an import command; a failure carries the reader's text.
async function file_base64(file) {
  try {
    return await read_file_base64(file);
  } catch (failure) {
    throw new Error(failure ? error_text(failure) : translate('cannot read the file'));
  }
}

// ---- progress ---------------------------------------------------------------------------------

function mark_steps(list_id, done, active) {
  for (const item of $(list_id).querySelectorAll('li[data-step]')) {
    item.classList.toggle('done', done.includes(item.dataset.step));
    item.classList.toggle('active', item.dataset.step === active);
  }
}

const import_label = (id) => (id ? translate('import {id}', { id: String(id).slice(0, 8) }) : '');

function start_group_progress(id, phase) {
  state.group_shown = id;
  $('damask-group-progress').hidden = false;
  $('damask-group-cancel').hidden = false;
  $('damask-import-btn').disabled = true;
  if (phase === 'applying') mark_steps('damask-group-steps', ['published', 'staging', 'preview'], 'applying');
  else mark_steps('damask-group-steps', ['published'], 'staging');
  $('damask-group-progress-label').textContent = import_label(id);
}

function stop_group_progress() {
  state.group_shown = null;
  $('damask-import-btn').disabled = false;
  $('damask-group-cancel').hidden = true;
  $('damask-group-progress').hidden = true;
}

function price_list_progress(phase) {
  const button = $('damask-pricelist-btn');
  if (phase === 'off') {
    $('damask-pricelist-progress').hidden = true;
    button.disabled = false;
    return;
  }
  $('damask-pricelist-progress').hidden = false;
  button.disabled = true;
  $('damask-pricelist-progress-label').textContent = import_label(state.price_watch.id);
  if (phase === 'done') mark_steps('damask-pricelist-steps', ['published', 'staging'], 'done');
  else mark_steps('damask-pricelist-steps', ['published'], 'staging');
}

// ---- imports -------------------------------------------------------------------------------------

// The chosen company and the tile's file, or null once the tile's error
// line says which is missing.
function import_inputs(error_id, input_id, missing_file) {
  show_line(error_id, '');
  const company = $('damask-company').value;
  const file = chosen_file(input_id);
  if (!company || !file) {
    show_line(error_id, translate(company ? missing_file : 'choose a company first'));
    return null;
  }
  return { company, file };
}

export async function import_fabric_groups() {
  const inputs = import_inputs('damask-group-error', 'damask-file-xlsx', 'upload the fabrics splitter file');
  if (!inputs) return;
  const { company, file } = inputs;
  const button = $('damask-import-btn');
  button.disabled = true;
  const import_id = crypto.randomUUID();
  state.group_watch = { importId: import_id, phase: 'staging' };
  start_group_progress(import_id, 'staging');
  try {
    const base64 = await file_base64(file);
    await whFabricGroupImportStage({ importId: import_id, files: [{ fileName: file.name, base64 }], producerFirm: company });
    $('damask-report').hidden = true;
    clear_file('damask-file-xlsx');
  } catch (failure) {
    stop_group_progress();
    if (state.group_watch?.importId === import_id) state.group_watch = null;
    show_line('damask-group-error', without_error_prefix(error_text(failure)));
  } finally {
    const phase = state.group_watch?.phase;
    button.disabled = phase === 'staging' || phase === 'applying';
  }
}

function cancel_waiting() {
  stop_group_progress();
  show_line('damask-report',
    translate('waiting cancelled — the import keeps running on the bus; the report opens automatically when it lands'));
}

// Apply or discard the watched preview: phase "applying", the action row
// hidden, the summary saying what happens, then the command.
async function finish_preview(apply) {
  const watch = state.group_watch;
  if (watch?.phase !== 'staged') return;
  watch.phase = 'applying';
  $('damask-group-report-actions').hidden = true;
  $('damask-group-report-summary').textContent = translate(apply ? 'applying…' : 'cancelling — nothing will be changed');
  if (apply) start_group_progress(watch.importId, 'applying');
  try {
    await (apply ? whFabricGroupImportConfirm : whFabricGroupImportAbort)(watch.importId);
  } catch (failure) {
    if (apply) stop_group_progress();
    if (state.group_watch === watch) state.group_watch = null;
    $('damask-group-report-summary').textContent = without_error_prefix(error_text(failure));
  }
}

export async function import_price_list() {
  const inputs = import_inputs('damask-pricelist-error', 'damask-file-pricelist', 'upload the price list file');
  if (!inputs) return;
  const { company, file } = inputs;
  const button = $('damask-pricelist-btn');
  const watch = state.price_watch;
  button.disabled = true;
  try {
    const base64 = await file_base64(file);
    const import_id = crypto.randomUUID();
    Object.assign(watch, { on: true, id: import_id });
    price_list_progress('staging');
    await whPriceListTemplateImport({
      importId: import_id, template: template_key_of(company) ?? company, files: [{ fileName: file.name, base64 }],
    });
    clear_file('damask-file-pricelist');
    if (state.model) follow_price_list(state.model);
  } catch (failure) {
    Object.assign(watch, { on: false, id: null });
    price_list_progress('off');
    show_line('damask-pricelist-error', without_error_prefix(error_text(failure)));
  } finally {
    button.disabled = watch.on;
  }
}

// Render step 7: the followed price list's outcome, once it arrives.
function follow_price_list(model) {
  const watch = state.price_watch;
  if (!watch.on) return;
  const row = list(model?.fabricGroupImports).find((r) => r.kind === 'priceList' && r.importId === watch.id);
  if (!row) {
    if (!watch.timer) {
      watch.timer = setTimeout(() => {
        $('damask-pricelist-progress-label').textContent = translate('waiting for warehouse');
      }, WAIT_LABEL_MS);
    }
    return;
  }
  clearTimeout(watch.timer);
  Object.assign(watch, { on: false, timer: null });
  const rejected = row.status === 'rejected';
  price_list_progress(rejected ? 'off' : 'done');
  if (rejected) show_line('damask-pricelist-error', row.reason || translate('import rejected'));
  setTimeout(() => {
    price_list_progress('off');
    open_import_report(row);
  }, REPORT_DELAY_MS);
}

// Render step 8: the followed fabric collection's preview and outcome.
function follow_group_import(model) {
  const watch = state.group_watch;
  if (!watch) return;
  const row = list(model?.fabricGroupImports).find((r) => r.importId === watch.importId);
  if (!row) return;
  if (row.status === 'staged' && watch.phase === 'staging') {
    watch.phase = 'staged';
    stop_group_progress();
    $('damask-report').hidden = true;
    open_import_report(row);
  } else if (row.status === 'completed' && watch.phase === 'applying') {
    state.group_watch = null;
    stop_group_progress();
    open_import_report(row);
  } else if (row.status === 'rejected') {
    state.group_watch = null;
    stop_group_progress();
    $('damask-group-progress').hidden = true;
    open_import_report(row);
    if (String(row.reason ?? '').includes('aborted')) set_report_title(translate('Import cancelled — nothing was changed'));
  }
}

// ---- render ------------------------------------------------------------------------------------

function draw_history(model) {
  const rows = list(model?.fabricGroupImports).slice(0, HISTORY_LENGTH);
  $('damask-import-history').replaceChildren(...rows.map((row) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn btn-small';
    button.textContent = [
      list(row.files).map((file) => file?.fileName ?? '').join(', '),
      translate(history_status(row.status)),
      String(row.assignedTotal ?? 0),
    ].join(' · ');
    button.addEventListener('click', () => open_import_report(row));
    return button;
  }));
}

export function render_damask_page(model) {
  state.model = model;
  draw_company_chooser(model);
  render_damask_companies(model);
  if (!state.group_shown) $('damask-group-progress').hidden = true;
  render_damask_overview(model, $('damask-overview-body'));
  draw_history(model);
  follow_price_list(model);
  follow_group_import(model);
}

// Fills and opens the report dialog for a fabric group import row; Apply
// and Cancel are offered only for the watched preview.
export function open_import_report(row) {
  fill_import_report(row, state.model, state.group_watch);
}

export function wire_damask_page() {
  for (const tab of TABS) $(`damask-tab-${tab}`).addEventListener('click', () => select_tab(tab));
  for (const [zone, input] of Object.entries(DROP_ZONES)) wire_drop_zone(zone, input);
  $('damask-company').addEventListener('change', () => show_template_panel($('damask-company').value));
  $('damask-import-btn').addEventListener('click', () => { import_fabric_groups(); });
  $('damask-pricelist-btn').addEventListener('click', () => { import_price_list(); });
  $('damask-group-cancel').addEventListener('click', cancel_waiting);
  $('damask-group-apply').addEventListener('click', () => { finish_preview(true); });
  $('damask-group-discard').addEventListener('click', () => { finish_preview(false); });
  const report = $('damask-group-report-dialog');
  $('damask-group-report-close').addEventListener('click', () => report.close());
  report.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    report.close();
  });
  wire_damask_companies(() => state.model);
}

register_page({
  name: 'damask',
  ids: DAMASK_IDS,
  wire: wire_damask_page,
  areas: { damask: render_damask_page },
});
