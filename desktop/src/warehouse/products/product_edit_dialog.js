// The product edit dialog: one product's facts, its fields and price-formula
// overrides, a stock change, the global VAT and, for a product of a model,
// the model's gallery and fabrics table with "Add fabric". Save sends each
// part only when it differs from its snapshot; an accepted part becomes
// the snapshot, so a Save after a failure repeats nothing.
import { format_currency, translate } from '../../i18n.js';
import {
  error_text, whFabricCreate, whFabricVariantCreate, whModelFabricsDefine, whModelUpdate, whPriceConfigSet,
  whProductPatch, whStockAdjust,
} from '../../ui_api.js';
import {
  current_warehouse_model, normalize_price_group, resolve_image_url, show_toast, warehouse_tenant_guard,
} from '../page_utils.js';
import { bg_compare, bg_key } from '../bg_text.js';
import { accept_step, edit_save_plan, edit_snapshots, fabric_cell_value, pricing_fields } from './edit_plan.js';
import {
  add_fabric_record, catalog_lists, check_add_fabric, company_data_blank, existing_fabric_id, fabric_companies,
  fabric_input, fabric_node, fabric_producer_firms, variant_input,
} from './add_fabric_rules.js';
import { draw_tiles } from './image_tiles.js';
import { PRICE_GROUPS } from '../company_catalog_rules.js';
import {
  follow_catalog_commands, load_record_editor, newest_catalog, republish_catalog,
} from '../catalog_publishing.js';
import { option_of } from '../select_options.js';

const $ = (id) => document.getElementById(id);
// The dialog's elements.
export const PRODUCT_EDIT_IDS = Object.freeze([
  'wh-product-edit-dialog', 'wh-product-edit-title', 'wh-product-edit-sub', 'wh-product-edit-facts',
  'wh-product-edit-form', 'wh-product-edit-name', 'wh-product-edit-category', 'wh-product-edit-firm',
  'wh-product-edit-transport', 'wh-product-edit-transport-mode', 'wh-product-edit-vat', 'wh-product-edit-markup',
  'wh-product-edit-promo', 'wh-product-edit-lead', 'wh-product-edit-delta', 'wh-product-edit-description',
  'wh-product-edit-full-row', 'wh-product-edit-full-description', 'wh-product-edit-hint', 'wh-product-edit-error',
  'wh-product-edit-cancel', 'wh-product-edit-close-x', 'wh-product-edit-save', 'wh-product-edit-sections',
]);
const ACCEPTED = 'Command accepted — the projection is updating live.';
const GROUP_CHOICES = ['—', ...PRICE_GROUPS];

// Kept across openings: the fabrics table's search and firm filter.
const tools = { search: '', firm: '' };
let state = null;

function set_error(text) {
  const line = $('wh-product-edit-error');
  line.textContent = text ?? '';
  line.hidden = !text;
}

function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = String(text);
  return el;
}

const text = (value) => (value == null ? '' : String(value));

function fact(list, label, value) {
  const shown = text(value);
  if (!shown) return;
  const dt = element('dt', '', translate(label));
  const dd = element('dd', '', shown);
  if (shown.length > 60) dd.title = shown;
  list.append(dt, dd);
}

function fill_facts(model, product, product_model) {
  const list = $('wh-product-edit-facts');
  list.replaceChildren();
  if (Number(product.price) > 0 && product.currency) fact(list, 'Price', format_currency(Number(product.price), product.currency));
  fact(list, 'Qty', product.qty);
  fact(list, 'Model', product.modelName || product_model?.name);
  fact(list, 'Fabric', product.fabricName);
  fact(list, 'Colour', [product.exactColor, product.colorTagName].map(text).filter(Boolean).join(' · '));
  const variant = (model?.fabricVariants ?? []).find((v) => v.variantId === product.fabricVariantId);
  fact(list, 'Firm', (model?.firms ?? []).find((f) => f.firmId === variant?.producerFirmId)?.name);
}

// ---- the model sections -------------------------------------------------------------

function section(title) {
  const box = element('section', 'wh-edit-section');
  box.append(element('h4', '', translate(title)));
  return box;
}

function fabric_label(fabric_id) {
  const fabric = (state.model?.fabrics ?? []).find((f) => f.fabricId === fabric_id);
  return fabric?.name ? String(fabric.name) : text(fabric_id).slice(0, 8);
}

function group_select(row) {
  const select = element('select');
  const current = normalize_price_group(text(row.group)) || '—';
  const choices = GROUP_CHOICES.includes(current) ? GROUP_CHOICES : [...GROUP_CHOICES, current];
  for (const choice of choices) select.append(option_of(choice, choice));
  select.value = current;
  select.addEventListener('change', () => { row.group = select.value; state.edited = true; });
  return select;
}

function cell_input(row, key) {
  const input = element('input');
  input.type = 'text';
  input.inputMode = 'decimal';
  input.value = row[key] == null ? '' : String(row[key]);
  input.addEventListener('input', () => { row[key] = fabric_cell_value(input.value); state.edited = true; });
  return input;
}

function fabrics_section() {
  const box = section('Fabrics table');
  const firms = fabric_producer_firms(state.model);
  const firm_names = new Map((state.model?.firms ?? []).map((f) => [f.firmId, f.name]));
  const search = element('input');
  search.type = 'search';
  search.placeholder = translate('Search fabrics');
  search.setAttribute('aria-label', translate('Search fabrics'));
  search.value = tools.search;
  const filter = element('select');
  filter.setAttribute('aria-label', translate('Firm'));
  const offered = [...new Set(state.fabrics.map((r) => firms.get(r.fabricId)).filter(Boolean))]
    .map((id) => ({ id, label: text(firm_names.get(id) ?? id.slice(0, 8)) }))
    .sort((a, b) => bg_compare(a.label, b.label));
  filter.append(option_of('', translate('All companies')), ...offered.map((f) => option_of(f.id, f.label)));
  if (!offered.some((f) => f.id === tools.firm)) tools.firm = '';
  filter.value = tools.firm;
  const add = element('button', 'btn btn-small', translate('Add fabric'));
  add.type = 'button';
  add.addEventListener('click', add_fabric);
  const bar = element('div', 'wh-edit-tools');
  bar.append(search, filter, add);

  const table = element('table', 'table');
  const head = element('tr');
  for (const title of ['Fabric', 'Group', 'Price', 'Promo price', 'Surcharge %']) head.append(element('th', '', translate(title)));
  head.append(element('th'));
  const thead = element('thead');
  thead.append(head);
  const body = element('tbody');
  const empty = element('p', 'empty', translate('No fabrics match the search.'));
  const rows = state.fabrics.map((row, i) => {
    const tr = element('tr');
    const label = fabric_label(row.fabricId);
    tr.dataset.label = label;
    tr.dataset.firm = firms.get(row.fabricId) ?? '';
    const remove = element('button', 'btn btn-small', '✕');
    remove.type = 'button';
    remove.title = translate('remove this fabric row');
    remove.setAttribute('aria-label', remove.title);
    remove.addEventListener('click', () => { state.fabrics.splice(i, 1); state.edited = true; draw_sections(); });
    const cells = [element('td', '', label), element('td'), element('td'), element('td'), element('td'), element('td')];
    cells[1].append(group_select(row));
    cells[2].append(cell_input(row, 'price'));
    cells[3].append(cell_input(row, 'promoPrice'));
    cells[4].append(cell_input(row, 'surchargePct'));
    cells[5].append(remove);
    tr.append(...cells);
    return tr;
  });
  body.append(...rows);
  const apply_filter = () => {
    const query = bg_key(tools.search);
    let visible = 0;
    for (const tr of rows) {
      const shown = (!query || tr.dataset.label.toLocaleLowerCase('bg').includes(query)) && (!tools.firm || tr.dataset.firm === tools.firm);
      tr.hidden = !shown;
      if (shown) visible += 1;
    }
    empty.hidden = visible > 0;
  };
  search.addEventListener('input', () => { tools.search = search.value; apply_filter(); });
  filter.addEventListener('change', () => { tools.firm = filter.value; apply_filter(); });
  table.append(thead, body);
  box.append(bar, table, empty);
  apply_filter();
  return box;
}

function draw_sections() {
  const area = $('wh-product-edit-sections');
  area.replaceChildren();
  const model = state.product_model;
  if (!model) return;
  if (state.gallery) {
    const box = section('Gallery');
    const tiles = element('div', 'wh-edit-tiles');
    draw_tiles(tiles, state.gallery, {
      editable: true, alt: state.product.name, changed: () => { state.edited = true; }, fail: set_error,
    });
    box.append(tiles);
    area.append(box);
  }
  if (state.fabrics) area.append(fabrics_section());
  const dimensions = text(model.dimensions).split('; ').filter(Boolean);
  const sketches = Array.isArray(model.sketches) ? model.sketches : [];
  if (dimensions.length || sketches.length) {
    const box = section('Dimensions');
    for (const line of dimensions) box.append(element('p', '', line));
    for (const path of sketches) {
      const url = resolve_image_url(path);
      if (!url) continue;
      const img = element('img', 'wh-edit-sketch');
      img.alt = translate('Dimensions');
      img.src = url;
      box.append(img);
    }
    area.append(box);
  }
  if (Array.isArray(model.functions) && model.functions.length) {
    const box = section('Functions and construction');
    const list = element('ul', 'wh-edit-functions');
    for (const entry of model.functions) {
      const item = element('li');
      const url = resolve_image_url(entry?.icon);
      if (url) {
        const img = element('img');
        img.alt = '';
        img.src = url;
        item.append(img);
      }
      item.append(element('span', '', text(entry?.label)));
      list.append(item);
    }
    box.append(list);
    area.append(box);
  }
  if (Array.isArray(model.specs) && model.specs.length) {
    const box = section('Specifications');
    const list = element('dl', 'kv');
    for (const spec of model.specs) list.append(element('dt', '', text(spec?.label)), element('dd', '', text(spec?.value)));
    box.append(list);
    area.append(box);
  }
}

// ---- "Add fabric" ------------------------------------------------------------------

function catalog_of(firm_id) {
  return (state.model?.companyCatalogs ?? []).find((c) => c.firmId === firm_id);
}

async function add_fabric_steps() {
  const companies = fabric_companies(state.model);
  if (!companies.length) throw new Error(translate('add fabric: no companies yet — the Дамаски page lists none'));
  const open = await load_record_editor();
  const answer = await open({
    title: translate('Add fabric'),
    subtitle: translate("saves the fabric, its colour variants and the company's data — visible under Склад → Дамаски"),
    name: '',
    record: add_fabric_record(),
    selects: {
      firmId: [{ value: '', label: translate('— select company —') }, ...companies],
      priceGroup: [{ value: '', label: '—' }, ...PRICE_GROUPS.slice(0, 6).map((g) => ({ value: g, label: g }))],
    },
    textareas: ['description'],
    dynamicSection: { onKey: 'firmId', section: 'companyData', rebuild: (firm) => company_data_blank(catalog_of(firm)) },
  });
  if (!answer) return false;
  const fabric = check_add_fabric(answer, companies);
  if (fabric.error) throw new Error(translate(fabric.error));
  const key = `${fabric.firmId}|${bg_key(fabric.name)}`;
  let made = state.added.get(key);
  if (!made) {
    const existing = existing_fabric_id(state.model, fabric.name, fabric.firmId);
    made = { fabricId: existing ?? crypto.randomUUID(), existed: Boolean(existing), fabric: false, variants: new Map(), catalog: false };
    state.added.set(key, made);
  }
  let sent = false;
  if (!made.existed) {
    if (!made.fabric) {
      await whFabricCreate(fabric_input(made.fabricId, fabric));
      made.fabric = true;
      sent = true;
    }
    for (const variant of fabric.variants) {
      const colour = bg_key(variant.exactColor);
      let entry = made.variants.get(colour);
      if (!entry) {
        entry = { variantId: crypto.randomUUID(), sent: false };
        made.variants.set(colour, entry);
      }
      if (entry.sent) continue;
      await whFabricVariantCreate(variant_input(entry.variantId, made.fabricId, variant));
      entry.sent = true;
      sent = true;
    }
  }
  const row = catalog_of(fabric.firmId);
  if (!made.catalog && !catalog_lists(newest_catalog(row), fabric.name)) {
    await republish_catalog(row, (catalog) => { catalog.nodes.push(fabric_node(catalog, fabric)); });
    made.catalog = true;
    sent = true;
  }
  if (!state.fabrics.some((r) => r.fabricId === made.fabricId)) {
    state.fabrics.push({ fabricId: made.fabricId, group: '—', price: null, promoPrice: null, surchargePct: null });
    state.edited = true;
    draw_sections();
  }
  return sent;
}

async function add_fabric() {
  set_error('');
  try {
    if (await add_fabric_steps()) show_toast(translate(ACCEPTED));
  } catch (failure) {
    set_error(error_text(failure));
  }
}

// ---- opening and saving -------------------------------------------------------------------

function copy_rows(rows) {
  const number = (value) => {
    if (value == null || value === '') return null;
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  };
  return rows.map((r) => ({
    fabricId: r.fabricId, group: text(r.group), price: number(r.price), promoPrice: number(r.promoPrice), surchargePct: number(r.surchargePct),
  }));
}

// Opens the dialog for a product of the current model.
export function open_product_edit(product) {
  const model = current_warehouse_model();
  const product_model = product.modelId ? (model?.models ?? []).find((m) => m.modelId === product.modelId) : undefined;
  const fabrics_entry = (model?.modelFabrics ?? []).find((e) => e.modelId === product.modelId);
  state = {
    model, product, product_model, edited: false, saving: false, added: new Map(),
    gallery: product_model ? [...(product_model.images ?? [])] : null,
    fabrics: product_model ? copy_rows(fabrics_entry?.rows ?? []) : null,
  };
  $('wh-product-edit-title').textContent = text(product.name);
  const category = (model?.categories ?? []).find((c) => c.categoryId === product.categoryId)?.name ?? product.categoryName;
  $('wh-product-edit-sub').textContent = [translate('Artikul · {id}', { id: product.code || product.productId }), category, product.fabricName]
    .map(text).filter(Boolean).join(' · ');
  fill_facts(model, product, product_model);
  $('wh-product-edit-name').value = text(product.name);
  const categories = $('wh-product-edit-category');
  categories.replaceChildren(option_of('', '—'), ...(model?.categories ?? []).map((c) => option_of(c.categoryId, text(c.name))));
  categories.value = product.categoryId ?? '';
  if (categories.selectedIndex === -1) categories.value = '';
  const firms = $('wh-product-edit-firm');
  firms.replaceChildren(...(model?.firms ?? []).map((f) => option_of(f.firmId, text(f.name))));
  firms.value = product.firmId ?? '';
  if (!product.firmId) firms.selectedIndex = -1;
  const fields = pricing_fields(product, model?.priceConfig);
  $('wh-product-edit-transport').value = fields.transport;
  $('wh-product-edit-transport-mode').value = fields.mode;
  $('wh-product-edit-vat').value = fields.vat;
  $('wh-product-edit-markup').value = fields.markup;
  $('wh-product-edit-promo').value = fields.promo;
  $('wh-product-edit-lead').value = product.leadTimeDays && Number(product.leadTimeDays) !== 0 ? String(product.leadTimeDays) : '';
  $('wh-product-edit-delta').value = '';
  $('wh-product-edit-description').value = text(product.description);
  $('wh-product-edit-full-row').hidden = !text(product.fullDescription);
  $('wh-product-edit-full-description').value = text(product.fullDescription);
  $('wh-product-edit-hint').hidden = !product.modelId;
  set_error('');
  state.snapshots = edit_snapshots(product, model?.priceConfig, state.gallery, state.fabrics);
  draw_sections();
  const dialog = $('wh-product-edit-dialog');
  dialog.showModal();
  dialog.scrollTop = 0;
}

function read_form() {
  return {
    name: $('wh-product-edit-name').value, categoryId: $('wh-product-edit-category').value,
    firmId: $('wh-product-edit-firm').selectedIndex === -1 ? '' : $('wh-product-edit-firm').value,
    lead: $('wh-product-edit-lead').value, delta: $('wh-product-edit-delta').value,
    description: $('wh-product-edit-description').value, fullDescription: $('wh-product-edit-full-description').value,
    mode: $('wh-product-edit-transport-mode').value, transport: $('wh-product-edit-transport').value,
    markup: $('wh-product-edit-markup').value, promo: $('wh-product-edit-promo').value, vat: $('wh-product-edit-vat').value,
    gallery: state.gallery, fabrics: state.fabrics,
  };
}

const SENDERS = {
  base: (a) => whProductPatch(a.productId, a.name, a.description, a.fullDescription, a.categoryId, a.leadTimeDays, a.firmId),
  pricing: (a) => whProductPatch(a.productId, undefined, undefined, undefined, undefined, undefined, undefined, a.pricing),
  vat: (a) => whPriceConfigSet(a),
  stock: (a) => whStockAdjust(a.productId, a.delta, a.reason),
  gallery: (a) => whModelUpdate(a.modelId, a.images),
  fabrics: (a) => whModelFabricsDefine(a.modelId, a.rows),
};

async function save(open) {
  warehouse_tenant_guard();
  const plan = edit_save_plan(open.snapshots, read_form(), {
    productId: open.product.productId, modelId: open.product_model?.modelId ?? open.product.modelId,
    reason: translate('adjustment from the product edit'),
  });
  for (const step of plan.steps) {
    await SENDERS[step.kind](step.args);
    open.snapshots = accept_step(open.snapshots, step);
    if (step.kind === 'stock') $('wh-product-edit-delta').value = '';
  }
  if (plan.error) throw new Error(translate(plan.error));
  show_toast(translate('Saved — the projection is updating live.'));
  $('wh-product-edit-dialog').close();
}

async function on_save(event) {
  event.preventDefault();
  const open = state;
  if (!open || open.saving) return;
  open.saving = true;
  const button = $('wh-product-edit-save');
  button.disabled = true;
  set_error('');
  try {
    await save(open);
  } catch (failure) {
    const reason = error_text(failure);
    set_error(reason);
    show_toast(translate('Save failed — {error}', { error: reason }), 'err');
  } finally {
    open.saving = false;
    button.disabled = false;
  }
}

// True while the dialog is open with a change made.
export function product_edit_has_edits() {
  return $('wh-product-edit-dialog').open && state?.edited === true;
}

// Wires the dialog once.
export function wire_product_edit_dialog() {
  const dialog = $('wh-product-edit-dialog');
  follow_catalog_commands();
  $('wh-product-edit-form').addEventListener('submit', on_save);
  $('wh-product-edit-form').addEventListener('input', () => { if (state) state.edited = true; });
  $('wh-product-edit-cancel').addEventListener('click', () => dialog.close());
  $('wh-product-edit-close-x').addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => {
    state = null;
    $('wh-product-edit-sections').replaceChildren();
  });
}
