// The new-product dialog: a code suggested from the firm's codes, the firm's
// template model filled in, a linked or new model, price and formula
// overrides, content, images and, for a new model, its structure. A submit
// publishes up to four commands in order; the ids are made at opening, so a
// submit after a refusal sends only what was not yet accepted.
import { translate } from '../../i18n.js';
import { error_text, whModelCreate, whPriceSet, whProductCreate, whProductPatch } from '../../ui_api.js';
import { current_warehouse_model, run_warehouse_command } from '../page_utils.js';
import { suggest_sku } from './suggest_sku.js';
import {
  DESCRIPTION_MAX, FULL_DESCRIPTION_MAX, HOUSE, NEW_MODEL, category_choices, config_pricing, firm_choices,
  firm_codes, firm_models, model_mode, plan_new_product, submit_steps, variant_choices,
} from './new_product_rules.js';
import { draw_tiles } from './image_tiles.js';
import { image_chooser, upload_image } from '../image_files.js';
import { option_of as option } from '../select_options.js';

const $ = (id) => document.getElementById(id);
// The dialog's elements.
export const NEW_PRODUCT_IDS = Object.freeze([
  'wh-new-product-dialog', 'wh-new-form', 'wh-new-code', 'wh-new-name', 'wh-new-firm', 'wh-new-model', 'wh-new-model-row',
  'wh-new-model-name', 'wh-new-newmodel-row', 'wh-new-variant', 'wh-new-variant-row', 'wh-new-price', 'wh-new-vat',
  'wh-new-transport', 'wh-new-transport-mode', 'wh-new-markup', 'wh-new-promo', 'wh-new-category', 'wh-new-description',
  'wh-new-desc-count', 'wh-new-full-description', 'wh-new-full-count', 'wh-new-gallery', 'wh-new-gallery-wrap',
  'wh-new-sketches', 'wh-new-sketches-wrap', 'wh-new-lead', 'wh-new-dimensions', 'wh-new-dimensions-row', 'wh-new-specs',
  'wh-new-specs-wrap', 'wh-new-specs-add', 'wh-new-options', 'wh-new-options-wrap', 'wh-new-options-add',
  'wh-new-functions', 'wh-new-functions-wrap', 'wh-new-functions-add', 'wh-new-error', 'wh-new-cancel',
  'wh-new-close-x', 'wh-new-submit',
]);
const TEMPLATE_CLASS = 'wh-new-template';
const HOUSE_LABEL = 'Our artikul (house item)';

// Ids of the inputs each accepted create makes read-only.
const PRODUCT_INPUTS = ['wh-new-code', 'wh-new-name', 'wh-new-firm', 'wh-new-model', 'wh-new-variant', 'wh-new-category',
  'wh-new-lead', 'wh-new-description', 'wh-new-full-description'];
const MODEL_INPUTS = ['wh-new-firm', 'wh-new-model', 'wh-new-model-name', 'wh-new-category', 'wh-new-dimensions'];
const LOCKABLE = [...new Set([...PRODUCT_INPUTS, ...MODEL_INPUTS])];

const fresh = () => ({
  gallery: [], sketches: [], specs: [], options: [], functions: [], dimensions: '', suggestion: '', template: null,
  model: null, ids: null, sent: {}, edited: false, uploading: false, busy: false,
});
let state = fresh();

function set_error(text) {
  const line = $('wh-new-error');
  line.textContent = text ?? '';
  line.hidden = !text;
}

function fill_select(select, entries) {
  select.replaceChildren(...entries);
}

function mode() {
  return model_mode({ modelRowShown: !$('wh-new-model-row').hidden, model: $('wh-new-model').value });
}

const locked = (kind) => state.sent[kind] === true;
const gallery_locked = () => locked('product') || locked('model');

function mark_edited() {
  state.edited = true;
}

function counters() {
  $('wh-new-desc-count').textContent = `${$('wh-new-description').value.length}/${DESCRIPTION_MAX}`;
  $('wh-new-full-count').textContent = `${$('wh-new-full-description').value.length}/${FULL_DESCRIPTION_MAX}`;
}

function unmark(el) {
  el.classList.remove(TEMPLATE_CLASS);
  el.removeAttribute('title');
}

// ---- images and rows -------------------------------------------------------------------

function draw_gallery() {
  draw_tiles($('wh-new-gallery'), state.gallery, {
    editable: !gallery_locked(), alt: $('wh-new-name').value, changed: mark_edited, fail: set_error,
    busy: (flag) => { state.uploading = flag; },
  });
}

function draw_sketches() {
  draw_tiles($('wh-new-sketches'), state.sketches, {
    editable: mode() === 'new' && !locked('model'), alt: translate('Dimensions'), changed: mark_edited, fail: set_error,
  });
}

function row_input(row, key, placeholder, editable) {
  const input = document.createElement('input');
  input.type = 'text';
  input.value = row[key] ?? '';
  input.placeholder = translate(placeholder);
  input.readOnly = !editable;
  input.addEventListener('input', () => { row[key] = input.value; mark_edited(); });
  return input;
}

function icon_button(row, editable, redraw) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn btn-small';
  button.textContent = translate(row.icon ? 'icon uploaded' : 'Add icon');
  button.disabled = !editable;
  const chooser = image_chooser(false, async ([file]) => {
    try {
      row.icon = await upload_image(file);
      mark_edited();
      redraw();
    } catch (failure) {
      set_error(error_text(failure));
    }
  });
  button.addEventListener('click', () => chooser.click());
  return [button, chooser];
}

const ROW_LISTS = {
  specs: { wrap: 'wh-new-specs-wrap', box: 'wh-new-specs', blank: () => ({ label: '', value: '' }),
    fields: (row, editable) => [row_input(row, 'label', 'Label', editable), row_input(row, 'value', 'Value', editable)] },
  options: { wrap: 'wh-new-options-wrap', box: 'wh-new-options', blank: () => ({ name: '', values: '' }),
    fields: (row, editable) => [row_input(row, 'name', 'Name', editable), row_input(row, 'values', 'value 1, value 2, …', editable)] },
  functions: { wrap: 'wh-new-functions-wrap', box: 'wh-new-functions', blank: () => ({ icon: '', label: '' }),
    fields: (row, editable, redraw) => [row_input(row, 'label', 'Label', editable), ...icon_button(row, editable, redraw)] },
};

function draw_rows(kind, force = false) {
  const list = state[kind];
  const layout = ROW_LISTS[kind];
  const box = $(layout.box);
  box.replaceChildren();
  if (!(force || mode() === 'new' || list.length)) return;
  const editable = !locked('model');
  const redraw = () => draw_rows(kind, true);
  list.forEach((row, i) => {
    const line = document.createElement('div');
    line.className = 'wh-row';
    line.append(...layout.fields(row, editable, redraw));
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'btn btn-small';
    remove.textContent = '✕';
    remove.disabled = !editable;
    remove.addEventListener('click', () => { list.splice(i, 1); mark_edited(); redraw(); });
    line.append(remove);
    box.append(line);
  });
}

function refresh_structure() {
  const current = mode();
  const none = current === 'none';
  $('wh-new-dimensions-row').hidden = none;
  for (const layout of Object.values(ROW_LISTS)) $(layout.wrap).hidden = none;
  $('wh-new-sketches-wrap').hidden = none;
  const dimensions = $('wh-new-dimensions');
  dimensions.value = none ? '' : state.dimensions;
  dimensions.readOnly = current !== 'new' || locked('model');
  draw_gallery();
  draw_sketches();
  for (const kind of Object.keys(ROW_LISTS)) draw_rows(kind);
}

// ---- choices ---------------------------------------------------------------------------

function fill_template(template) {
  state.template = template ?? null;
  const description = $('wh-new-description');
  description.value = template?.description ?? '';
  if (template?.description) {
    description.classList.add(TEMPLATE_CLASS);
    description.title = translate('from the company template');
  } else unmark(description);
  $('wh-new-full-description').value = '';
  unmark($('wh-new-full-description'));
  state.gallery = [...(template?.images ?? [])];
  state.sketches = [...(template?.sketches ?? [])];
  state.specs = (template?.specs ?? []).map((s) => ({ label: s.label ?? '', value: s.value ?? '' }));
  state.options = (template?.options ?? []).map((o) => ({ name: o.name ?? '', values: (o.values ?? []).join(', ') }));
  state.functions = (template?.functions ?? []).map((f) => ({ icon: f.icon ?? '', label: f.label ?? '' }));
  state.dimensions = template?.dimensions ?? '';
  counters();
}

function model_group(label, models) {
  const group = document.createElement('optgroup');
  group.label = translate(label);
  group.append(...models.map((m) => option(m.modelId, String(m.name ?? ''))));
  return group;
}

function choose_firm() {
  const model = state.model;
  const firm = $('wh-new-firm').value;
  $('wh-new-model-row').hidden = firm === '';
  $('wh-new-variant-row').hidden = true;
  const codes = firm_codes(model?.products, firm);
  const name = firm === HOUSE ? translate(HOUSE_LABEL) : (model?.firms ?? []).find((f) => f.firmId === firm)?.name ?? '';
  const code = $('wh-new-code');
  if (code.value === '' || code.value === state.suggestion) {
    state.suggestion = suggest_sku(name, codes);
    code.value = state.suggestion;
  }
  const own = firm_models(model, firm);
  const own_ids = new Set(own.map((m) => m.modelId));
  const others = (model?.models ?? []).filter((m) => !own_ids.has(m.modelId));
  const entries = [option('', translate('— no model —'), true)];
  if (own.length) entries.push(model_group("This firm's models", own));
  if (others.length) entries.push(model_group('Other models', others));
  entries.push(option(NEW_MODEL, translate('+ New model')));
  fill_select($('wh-new-model'), entries);
  $('wh-new-newmodel-row').hidden = true;
  $('wh-new-model-name').value = '';
  fill_template(own.at(-1));
  refresh_structure();
}

function choose_model() {
  const choice = $('wh-new-model').value;
  $('wh-new-newmodel-row').hidden = choice !== NEW_MODEL;
  if (choice !== NEW_MODEL) $('wh-new-model-name').value = '';
  const chosen = choice && choice !== NEW_MODEL ? (state.model?.models ?? []).find((m) => m.modelId === choice) : null;
  if (chosen) fill_template(chosen);
  const variants = chosen ? variant_choices(state.model, chosen) : [];
  fill_select($('wh-new-variant'), [option('', translate('— without colourway —'), true),
    ...variants.map((v) => option(v.value, v.label))]);
  $('wh-new-variant-row').hidden = variants.length === 0;
  refresh_structure();
}

// ---- opening, reset, submit ------------------------------------------------------------

function reset() {
  state = fresh();
  $('wh-new-form').reset();
  $('wh-new-lead').value = '14';
  for (const id of LOCKABLE) $(id).disabled = false;
  for (const layout of Object.values(ROW_LISTS)) $(`${layout.box}-add`).disabled = false;
  for (const id of ['wh-new-code', 'wh-new-name', 'wh-new-description', 'wh-new-full-description']) unmark($(id));
  for (const id of ['wh-new-model-row', 'wh-new-newmodel-row', 'wh-new-variant-row', 'wh-new-dimensions-row',
    'wh-new-specs-wrap', 'wh-new-options-wrap', 'wh-new-functions-wrap', 'wh-new-sketches-wrap']) $(id).hidden = true;
  fill_select($('wh-new-model'), []);
  fill_select($('wh-new-variant'), []);
  for (const id of ['wh-new-gallery', 'wh-new-sketches', 'wh-new-specs', 'wh-new-options', 'wh-new-functions']) $(id).replaceChildren();
  counters();
  set_error('');
}

// Opens the dialog on the current model.
export function open_new_product() {
  const model = current_warehouse_model();
  reset();
  state.model = model;
  state.ids = { productId: crypto.randomUUID(), modelId: crypto.randomUUID() };
  fill_select($('wh-new-firm'), [option('', translate('— select company —'), true), option(HOUSE, translate(HOUSE_LABEL)),
    ...firm_choices(model?.firms).map((f) => option(f.value, f.label))]);
  fill_select($('wh-new-category'), [option('', translate('— select category —'), true),
    ...category_choices(model?.categories).map((c) => option(c.value, c.label))]);
  const pricing = config_pricing(model?.priceConfig);
  $('wh-new-vat').value = pricing.vat;
  $('wh-new-transport').value = pricing.transport;
  $('wh-new-transport-mode').value = pricing.mode;
  $('wh-new-markup').value = pricing.markup;
  $('wh-new-promo').value = pricing.promo;
  draw_gallery();
  $('wh-new-product-dialog').showModal();
  $('wh-new-code').focus();
}

function read_form() {
  return {
    ...state.ids,
    code: $('wh-new-code').value, name: $('wh-new-name').value, firm: $('wh-new-firm').value,
    modelRowShown: !$('wh-new-model-row').hidden, model: $('wh-new-model').value, modelName: $('wh-new-model-name').value,
    variant: $('wh-new-variant').value, price: $('wh-new-price').value, transport: $('wh-new-transport').value,
    mode: $('wh-new-transport-mode').value, markup: $('wh-new-markup').value, promo: $('wh-new-promo').value,
    category: $('wh-new-category').value, description: $('wh-new-description').value,
    fullDescription: $('wh-new-full-description').value, lead: $('wh-new-lead').value,
    dimensions: mode() === 'none' ? '' : $('wh-new-dimensions').value,
    gallery: state.gallery, sketches: state.sketches, specs: state.specs, options: state.options, functions: state.functions,
  };
}

function lock(kind) {
  state.sent[kind] = true;
  for (const id of kind === 'model' ? MODEL_INPUTS : PRODUCT_INPUTS) $(id).disabled = true;
  if (kind === 'model') {
    for (const layout of Object.values(ROW_LISTS)) $(`${layout.box}-add`).disabled = true;
    refresh_structure();
  } else draw_gallery();
}

const SENDERS = {
  model: (args) => whModelCreate(args),
  product: (args) => whProductCreate(args),
  price: (args) => whPriceSet(args.productId, args.price, args.currency),
  pricing: (args) => whProductPatch(args.productId, undefined, undefined, undefined, undefined, undefined, undefined, args.pricing),
};

async function submit() {
  const plan = plan_new_product(read_form(), state.model?.priceConfig);
  if (plan.error) {
    if (!plan.form) throw new Error(translate(plan.error));
    set_error(translate(plan.error));
    return false;
  }
  let sent = false;
  for (const step of submit_steps(plan, state.sent)) {
    await SENDERS[step.kind](step.args);
    sent = true;
    if (step.kind === 'model' || step.kind === 'product') lock(step.kind);
    else state.sent[step.kind] = step.data;
  }
  $('wh-new-product-dialog').close();
  return sent;
}

function on_submit(event) {
  event.preventDefault();
  if (state.busy || state.uploading) return;
  state.busy = true;
  run_warehouse_command(submit, $('wh-new-submit')).finally(() => { state.busy = false; });
}

// True while the dialog is open with something entered.
export function new_product_has_edits() {
  return $('wh-new-product-dialog').open && state.edited;
}

// Wires the dialog once.
export function wire_new_product_dialog() {
  const dialog = $('wh-new-product-dialog');
  $('wh-new-form').addEventListener('submit', on_submit);
  $('wh-new-form').addEventListener('input', mark_edited);
  $('wh-new-cancel').addEventListener('click', () => dialog.close());
  $('wh-new-close-x').addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', reset);
  $('wh-new-firm').addEventListener('change', choose_firm);
  $('wh-new-model').addEventListener('change', choose_model);
  $('wh-new-dimensions').addEventListener('input', (event) => { state.dimensions = event.target.value; });
  for (const id of ['wh-new-code', 'wh-new-name', 'wh-new-description', 'wh-new-full-description']) {
    $(id).addEventListener('input', (event) => {
      unmark(event.target);
      counters();
    });
  }
  for (const kind of Object.keys(ROW_LISTS)) {
    $(`${ROW_LISTS[kind].box}-add`).addEventListener('click', () => {
      state[kind].push(ROW_LISTS[kind].blank());
      mark_edited();
      draw_rows(kind, true);
    });
  }
}
