// The product sheet: one product before it goes into an order, with its
// images, facts, options, dimensions, specifications, functions and
// description, its fabric, its 3D view and, for a module product, the
// editable list of its modules. The operator's choices stay per product for
// the run, so a product reopened from the basket shows them again.
import { format_currency, translate } from '../i18n.js';
import { current_model } from '../ui_store.js';
import { open_dataset_file, resolve_image_url } from '../warehouse/page_utils.js';
import { save_open_configuration } from './configurations.js';
import { render_fabric_card, wire_fabric_chooser } from './fabric_chooser.js';
import { dispose_product_3d, mount_product_3d } from './product_3d.js';
import {
  family_of_product, mirror_code, model_of, module_chip_price, module_side, module_total, saved_composition,
} from './sales_price_rules.js';
import {
  chosen_fabric, chosen_options, composition_changed, open_product, palette_context, set_open_product,
  set_palette_context, set_sheet_opener, working_composition,
} from './sheet_state.js';

const NONE = Object.freeze([]);
const el = (id) => document.getElementById(id);

export const SHEET_IDS = Object.freeze([
  'product-dialog', 'product-close-x', 'product-media', 'product-media-glyph', 'product-thumbs', 'product-eyebrow',
  'product-collection', 'product-title', 'product-price', 'product-modules', 'product-module-position',
  'product-module-strip', 'product-module-total', 'product-module-palette', 'product-facts', 'product-options',
  'product-dimensions', 'product-dimension-values', 'product-sketches', 'product-3d-section', 'product-3d',
  'product-3d-status', 'product-specs-section', 'product-specs', 'product-functions', 'product-functions-list',
  'product-about', 'product-description', 'product-add-btn', 'product-save-config',
]);

function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const non_empty = (paths) => (Array.isArray(paths) ? paths.filter((p) => typeof p === 'string' && p !== '') : []);

// An image; drawn without a source when its path does not resolve.
function image(path, alt) {
  const img = document.createElement('img');
  img.alt = alt;
  const url = path ? resolve_image_url(path) : null;
  if (url) img.src = url;
  return img;
}

// ---- media ------------------------------------------------------------------------------

function render_media(product, model_row) {
  const media = el('product-media');
  for (const old of media.querySelectorAll('.product-image')) old.remove();
  const thumbs = el('product-thumbs');
  thumbs.replaceChildren();
  const glyph = el('product-media-glyph');
  glyph.textContent = product.code || product.name || '';
  const own = non_empty(product.images);
  const images = own.length ? own : non_empty(model_row?.images);
  const first = images.length ? resolve_image_url(images[0]) : null;
  glyph.hidden = Boolean(first);
  if (!first) return;
  const main = document.createElement('img');
  main.className = 'product-image';
  main.alt = product.name ?? '';
  main.src = first;
  media.prepend(main);
  if (images.length < 2) return;
  for (const path of images) {
    const url = resolve_image_url(path);
    if (!url) continue;
    const thumb = make('button', 'product-thumb');
    thumb.type = 'button';
    thumb.append(image(path, ''));
    thumb.addEventListener('click', () => {
      main.src = url;
      for (const other of thumbs.children) other.classList.toggle('active', other === thumb);
    });
    thumbs.append(thumb);
  }
  thumbs.firstElementChild?.classList.add('active');
}

// ---- texts, facts, options and the model's sections -------------------------------------

function render_texts(model, product, model_row) {
  const category = model_row?.categoryId
    ? (model.categories ?? NONE).find((c) => c?.categoryId === model_row.categoryId)?.name : null;
  const collection = el('product-collection');
  collection.textContent = category ? translate('{category} · collection', { category }) : '';
  collection.hidden = !category;
  el('product-eyebrow').textContent = translate('Artikul · {id}', { id: product.code || product.productId });
  el('product-title').textContent = product.name ?? '';

  const facts = [[translate('Stock'), translate('{n} pcs', { n: product.qty ?? 0 })]];
  if (product.leadTimeDays) facts.push([translate('Lead time'), translate('{n} days', { n: product.leadTimeDays })]);
  if (model_row) facts.push([translate('Model'), model_row.name ?? '']);
  el('product-facts').replaceChildren(...facts.flatMap(([term, value]) => [make('dt', '', term), make('dd', '', value)]));
}

function render_options(product, model_row) {
  const options = Array.isArray(model_row?.options) ? model_row.options : NONE;
  const block = el('product-options');
  block.hidden = options.length === 0;
  block.replaceChildren();
  for (const option of options) {
    const row = make('div', 'option-row');
    for (const value of Array.isArray(option?.values) ? option.values : NONE) {
      const chip = make('button', 'option-chip', value);
      chip.type = 'button';
      const chosen = chosen_options.get(product.productId)?.get(option.name);
      chip.classList.toggle('active', chosen === value);
      chip.addEventListener('click', () => {
        let choices = chosen_options.get(product.productId);
        if (!choices) chosen_options.set(product.productId, (choices = new Map()));
        const was = choices.get(option.name) === value;
        choices.delete(option.name);
        if (!was) choices.set(option.name, value);
        for (const other of row.children) other.classList.toggle('active', !was && other === chip);
      });
      row.append(chip);
    }
    block.append(make('div', 'option-label', option?.name ?? ''), row);
  }
}

function render_model_sections(product, model_row) {
  const description = String(product.description ?? '').trim();
  el('product-description').textContent = description;
  el('product-about').hidden = description === '';

  const lines = String(model_row?.dimensions ?? '').split('; ').filter((part) => part !== '');
  el('product-dimension-values').replaceChildren(...lines.map((line) => make('div', 'product-dimension-line', line)));
  el('product-dimension-values').hidden = lines.length === 0;
  const sketches = non_empty(model_row?.sketches);
  el('product-sketches').replaceChildren(...sketches.map((path) => image(path, translate('Dimensions'))));
  el('product-dimensions').hidden = lines.length === 0 && sketches.length === 0;

  const specs = Array.isArray(model_row?.specs) ? model_row.specs : NONE;
  el('product-specs').replaceChildren(...specs.flatMap((spec) => {
    const value = String(spec?.value ?? '');
    const dd = make('dd');
    if (/\.pdf$/i.test(value)) {
      const link = make('button', 'btn btn-small product-pdf-link', translate('Open PDF'));
      link.type = 'button';
      link.addEventListener('click', () => open_dataset_file(value));
      dd.append(link);
    } else {
      dd.textContent = value;
    }
    return [make('dt', '', spec?.label ?? ''), dd];
  }));
  el('product-specs-section').hidden = specs.length === 0;

  const functions = Array.isArray(model_row?.functions) ? model_row.functions : NONE;
  el('product-functions-list').replaceChildren(...functions.map((fn) => {
    const item = make('li', 'product-function');
    item.append(image(fn?.icon, ''), make('span', '', fn?.label ?? ''));
    return item;
  }));
  el('product-functions').hidden = functions.length === 0;
}

// ---- the module section -----------------------------------------------------------------

const SIZE_SPEC = 'Размери (Ш×Д×В)';

function hide_module_section() {
  el('product-modules').hidden = true;
  el('product-module-strip').replaceChildren();
  el('product-module-position').replaceChildren();
  el('product-module-position').hidden = true;
  el('product-module-total').textContent = '';
  el('product-module-total').hidden = true;
  close_module_palette();
  el('product-save-config').hidden = true;
}

export function setup_module_section(product) {
  const model = current_model();
  const saved = saved_composition(model, product.productId);
  if (!working_composition.has(product.productId)) {
    working_composition.set(product.productId, saved.map((entry) => ({ ...entry })));
  }
  composition_changed.delete(product.productId);
  close_module_palette();
  const family = family_of_product(model, product);
  if (!family || saved.length === 0 || family.members.length === 0) {
    hide_module_section();
    return;
  }
  el('product-modules').hidden = false;
  render_module_strip(product, family);
}

function changed(product, family) {
  composition_changed.add(product.productId);
  render_module_strip(product, family);
}

function render_position(product, family, working) {
  const control = el('product-module-position');
  const sides = working.filter((entry) => mirror_code(entry.code, family.codes) !== null)
    .map((entry) => module_side(entry.code)).filter((side) => side !== null);
  const side = sides.length && sides.every((s) => s === sides[0]) ? sides[0] : null;
  control.hidden = side === null;
  if (side === null) {
    control.replaceChildren();
    return;
  }
  const group = make('div', 'module-pos-group');
  group.setAttribute('role', 'group');
  for (const [value, label] of [['left', 'Left'], ['right', 'Right']]) {
    const button = make('button', value === side ? 'module-pos-btn active' : 'module-pos-btn', translate(label));
    button.type = 'button';
    button.setAttribute('aria-pressed', String(value === side));
    button.addEventListener('click', () => {
      if (value === side) return;
      for (const entry of working) mirror_entry(entry, family, value);
      changed(product, family);
    });
    group.append(button);
  }
  control.replaceChildren(make('span', 'module-position-label', translate('Position')), group);
}

// Replaces the entry's code by its mirror (when it stands on the other side
// than `to`, or always without `to`); a side the entry records follows it.
function mirror_entry(entry, family, to) {
  const from = module_side(entry.code);
  const mirror = mirror_code(entry.code, family.codes);
  if (mirror === null) return;
  if (to !== undefined && (from === null || from === to || module_side(mirror) !== to)) return;
  entry.code = mirror;
  if (entry.side === 'left' || entry.side === 'right') entry.side = module_side(mirror) ?? entry.side;
}

function module_chip(product, family, working, entry) {
  const model = current_model();
  const member = family.by_code.get(entry.code);
  const chip = make('div', 'module-chip');
  chip.setAttribute('role', 'listitem');
  chip.append(image(non_empty(member?.images)[0], entry.code), make('span', 'module-chip-code', entry.code));
  const size = (Array.isArray(member?.specs) ? member.specs : NONE).find((spec) => spec?.label === SIZE_SPEC);
  if (size) chip.append(make('span', 'module-chip-dims', size.value ?? ''));
  const price = module_chip_price(model, product, member, chosen_fabric.get(product.productId));
  if (price !== null) chip.append(make('span', 'module-chip-price', format_currency(price, 'EUR')));
  const action = (text, title, act) => {
    const button = make('button', 'module-chip-btn', text);
    button.type = 'button';
    button.title = translate(title);
    button.setAttribute('aria-label', translate(title));
    button.addEventListener('click', () => {
      act();
      changed(product, family);
    });
    chip.append(button);
  };
  if (mirror_code(entry.code, family.codes) !== null) action('⇄', 'Mirror module', () => mirror_entry(entry, family));
  action('×', 'Remove module', () => {
    const at = working.indexOf(entry);
    if (at !== -1) working.splice(at, 1);
  });
  return chip;
}

export function render_module_strip(product, family) {
  const model = current_model();
  const working = working_composition.get(product.productId) ?? [];
  render_position(product, family, working);
  const add = make('button', 'module-add-chip', '+');
  add.type = 'button';
  add.title = translate('Add module');
  add.setAttribute('aria-label', translate('Add module'));
  add.addEventListener('click', () => open_module_palette(product, family));
  el('product-module-strip').replaceChildren(...working.map((entry) => module_chip(product, family, working, entry)), add);
  const total = module_total(model, product, working, chosen_fabric.get(product.productId));
  const line = el('product-module-total');
  line.hidden = !(total > 0);
  line.textContent = total > 0 ? translate('Total: {amount}', { amount: format_currency(total, 'EUR') }) : '';
  el('product-save-config').hidden = !composition_changed.has(product.productId);
}

// ---- the module palette -----------------------------------------------------------------

function close_module_palette() {
  el('product-module-palette').replaceChildren();
  el('product-module-palette').hidden = true;
  set_palette_context(null);
}

export function open_module_palette(product, family) {
  const working = working_composition.get(product.productId) ?? [];
  const used = new Set(working.map((entry) => entry.code));
  const offered = family.members.filter((member) => !used.has(member.name.slice(family.family.length + 1)));
  if (offered.length === 0) {
    close_module_palette();
    return;
  }
  set_palette_context({ product, family: family.family });
  el('product-module-palette').replaceChildren(...offered.map((member) => {
    const code = member.name.slice(family.family.length + 1);
    const item = make('button', 'module-palette-item');
    item.type = 'button';
    item.append(image(non_empty(member.images)[0], code), make('span', 'module-palette-code', code));
    item.addEventListener('click', () => {
      working.push({ code, side: null, qty: 1 });
      working_composition.set(product.productId, working);
      close_module_palette();
      changed(product, family);
    });
    return item;
  }));
  el('product-module-palette').hidden = false;
}

// The models collection arrived whole: an open palette is drawn again from it.
export function refresh_module_palette() {
  const context = palette_context();
  if (!context) return;
  const family = family_of_product(current_model(), context.product);
  if (family) open_module_palette(context.product, family);
  else close_module_palette();
}

// ---- opening and closing ----------------------------------------------------------------

const sheet = { on_add: null };

function reset_3d() {
  dispose_product_3d();
  el('product-3d-section').hidden = true;
  el('product-3d').replaceChildren();
  el('product-3d-status').textContent = '';
}

export function open_product_sheet(product) {
  if (!product) return;
  const model = current_model();
  set_open_product(product);
  reset_3d();
  const model_row = model_of(model, product.modelId);
  render_media(product, model_row);
  if (model_row) mount_product_3d(model_row);
  render_texts(model, product, model_row);
  render_options(product, model_row);
  render_model_sections(product, model_row);
  setup_module_section(product);
  render_fabric_card(product);
  const dialog = el('product-dialog');
  if (!dialog.open) dialog.showModal();
}

export function product_sheet_open() {
  return el('product-dialog').open === true;
}

// Ends the open sheet once: the 3D view and the palette go, the open product
// is cleared, and "add" hands the product on.
function finish_sheet(result) {
  const product = open_product();
  if (!product) return;
  reset_3d();
  close_module_palette();
  set_open_product(null);
  if (result === 'add') sheet.on_add?.(product);
}

// Closes the sheet with a result; its work is done at once, not when the
// dialog's close event arrives (a sheet may be open again by then).
function close_sheet(result) {
  const dialog = el('product-dialog');
  if (dialog.open) dialog.close(result);
  finish_sheet(result);
}

// Wires the sheet once; `on_add(product)` runs when it closes with "Add to order".
export function wire_product_sheet({ on_add }) {
  sheet.on_add = on_add;
  // A basket line's edit button opens its product here.
  set_sheet_opener(open_product_sheet);
  const dialog = el('product-dialog');
  el('product-close-x').addEventListener('click', () => close_sheet('dismiss'));
  el('product-add-btn').addEventListener('click', () => {
    if (!el('product-add-btn').disabled) close_sheet('add');
  });
  el('product-save-config').addEventListener('click', () => { save_open_configuration(); });
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) close_sheet('dismiss');
  });
  // Escape, or a close from elsewhere: nothing is added.
  dialog.addEventListener('close', () => {
    if (!dialog.open) finish_sheet('dismiss');
  });
  wire_fabric_chooser({
    on_choose: (product_id) => {
      const product = open_product();
      if (!product || product.productId !== product_id) return;
      render_fabric_card(product);
      if (saved_composition(current_model(), product_id).length) setup_module_section(product);
    },
  });
}

