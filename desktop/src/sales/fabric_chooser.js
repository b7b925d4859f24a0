// The fabric of a product on its sheet: the block that shows the chosen
// colour variant, and the chooser dialog that lists the model store's fabrics
// as sections of colour swatches, filtered by the price group of the product's
// firm, a search text and, for the vimest firm, the colours the model offers.
import { current_language, format_currency, translate } from '../i18n.js';
import { render_pager } from '../pager.js';
import { current_model } from '../ui_store.js';
import { fabric_price_info, firm_fabric_prices, product_firm } from '../warehouse/fabric_prices.js';
import { normalize_price_group, resolve_image_url } from '../warehouse/page_utils.js';
import { fabric_chip_price, fabric_of, model_of, zelt_group_price } from './sales_price_rules.js';
import { chosen_fabric, open_product } from './sheet_state.js';

const NONE = Object.freeze([]);
const list = (model, name) => (Array.isArray(model?.[name]) ? model[name] : NONE);
const el = (id) => document.getElementById(id);

export const FABRIC_IDS = Object.freeze([
  'product-fabric-card', 'product-fabric-thumb', 'product-fabric-name', 'product-fabric-sub', 'product-fabric-chip',
  'fabric-dialog', 'fabric-close-btn', 'fabric-group-tabs', 'fabric-search', 'fabric-groups', 'fabric-empty',
]);

// ---- pure parts ---------------------------------------------------------------------------

const collators = new Map();

// One collator per interface language.
export function collator() {
  const language = current_language();
  let found = collators.get(language);
  if (!found) {
    found = new Intl.Collator(language);
    collators.set(language, found);
  }
  return found;
}

const indexes = new WeakMap();

// Fabric id → its variants in the store's order, and variant id → variant;
// made once per model object.
export function fabric_index(model) {
  let index = model ? indexes.get(model) : null;
  if (index) return index;
  index = { variants_of: new Map(), variant: new Map() };
  for (const variant of list(model, 'fabricVariants')) {
    if (!variant) continue;
    index.variant.set(variant.variantId, variant);
    let variants = index.variants_of.get(variant.fabricId);
    if (!variants) index.variants_of.set(variant.fabricId, (variants = []));
    variants.push(variant);
  }
  if (model) indexes.set(model, index);
  return index;
}

const ROMAN = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII'];
const roman_rank = (group) => {
  const at = ROMAN.indexOf(group);
  return at === -1 ? ROMAN.length : at;
};

// The price groups of the product's firm: I … VII first, the others after
// them in locale order.
export function fabric_tab_groups(model, product) {
  const firm = product ? product_firm(model, product) : null;
  if (!firm) return [];
  const groups = new Set();
  for (const info of firm_fabric_prices(model, firm).values()) {
    if (info?.group !== null && info?.group !== undefined && info.group !== '') groups.add(info.group);
  }
  const compare = collator().compare;
  return [...groups].sort((a, b) => roman_rank(a) - roman_rank(b) || compare(String(a), String(b)));
}

const lower = (text) => String(text ?? '').toLowerCase();

// The variant ids a product's model offers when its firm restricts fabrics
// to them (the vimest firm), else null.
export function model_restriction(model, product) {
  const own = model_of(model, product?.modelId);
  if (!own) return null;
  const firm_id = product_firm(model, product);
  const firm = list(model, 'firms').find((f) => f?.firmId === firm_id);
  if (lower(firm?.name) !== 'vimest') return null;
  return new Set(Array.isArray(own.variantIds) ? own.variantIds : NONE);
}

// The fabrics to list for the open product, a selected group (null: all) and
// a search text: [{fabric, producer, swatches, info}] in the store's order.
export function list_fabrics(model, product, group, query) {
  const q = lower(query).trim();
  const matches = (text) => q === '' || lower(text).includes(q);
  const firm = product ? product_firm(model, product) : null;
  const prices = firm ? firm_fabric_prices(model, firm) : new Map();
  const restriction = product ? model_restriction(model, product) : null;
  const producers = new Set(list(model, 'companyCatalogs').map((c) => c?.firmId));
  const index = fabric_index(model);
  const listed = [];
  for (const fabric of list(model, 'fabrics')) {
    if (!fabric) continue;
    const info = prices.get(fabric.fabricId) ?? null;
    if (group !== null && info?.group !== group) continue;
    const variants = index.variants_of.get(fabric.fabricId) ?? NONE;
    const producer = variants.find((v) => producers.has(v.producerFirmId))?.producerFirmId ?? null;
    const swatches = variants.filter((v) => (!restriction || restriction.has(v.variantId))
      && (matches(v.exactColor) || matches(fabric.name)));
    if (producers.size > 0 && !producer) continue;
    if (restriction && swatches.length === 0) continue;
    if (swatches.length === 0 && !matches(fabric.name)) continue;
    listed.push({ fabric, producer, swatches, info });
  }
  return { listed, restricted: restriction !== null };
}

// A page of listed fabrics ordered by producer name, then fabric name, with
// the producer's name heading each run. Fabrics without a known producer
// come last (under "Other producers"), whatever the collation does with
// punctuation.
export function by_producer(model, page) {
  const names = new Map(list(model, 'firms').map((f) => [f?.firmId, f?.name]));
  const compare = collator().compare;
  const name_of = (entry) => (entry.producer && names.has(entry.producer) ? String(names.get(entry.producer) ?? '') : null);
  const by_name = (a, b) => {
    if (a === null || b === null) return (a === null) - (b === null);
    return compare(a, b);
  };
  return page.map((entry) => ({ entry, producer_name: name_of(entry) }))
    .sort((a, b) => by_name(a.producer_name, b.producer_name)
      || compare(String(a.entry.fabric.name ?? ''), String(b.entry.fabric.name ?? '')));
}

const price_formats = new Map();

// An amount in the interface language with at most two decimals, then " €".
export function euro_chip_text(amount) {
  const language = current_language();
  let format = price_formats.get(language);
  if (!format) {
    format = new Intl.NumberFormat(language, { maximumFractionDigits: 2 });
    price_formats.set(language, format);
  }
  return `${format.format(amount)} €`;
}

// ---- the fabric block of the sheet -------------------------------------------------------

// The variant chosen for a product, or null when none is chosen or it left the model.
export function chosen_variant(model, product_id) {
  const id = chosen_fabric.get(product_id);
  return id ? fabric_index(model).variant.get(id) ?? null : null;
}

const first_image = (images) => (Array.isArray(images) ? images.find((p) => typeof p === 'string' && p !== '') : undefined);

// The sheet's price line: the Zelt firm's group price in euro when there is
// one, else the product's own price when above 0.
function render_product_price(product, zelt) {
  const price = el('product-price');
  if (zelt !== null) {
    price.textContent = format_currency(zelt, 'EUR');
    price.hidden = false;
    return;
  }
  const own = Number(product?.price ?? 0);
  price.textContent = own > 0 ? format_currency(own, product.currency) : '';
  price.hidden = !(own > 0);
}

export function render_fabric_card(product) {
  const model = current_model();
  const variant = product ? chosen_variant(model, product.productId) : null;
  const thumb = el('product-fabric-thumb');
  const chip = el('product-fabric-chip');
  thumb.replaceChildren();
  let zelt = null;
  if (variant) {
    const fabric = fabric_of(model, variant.fabricId);
    el('product-fabric-name').textContent = fabric?.name || translate('No data available');
    el('product-fabric-sub').textContent = [variant.exactColor, variant.code].filter((part) => part).join(' · ')
      || translate('No data available');
    const group = fabric_price_info(model, product_firm(model, product), variant.fabricId, product.modelId)?.group;
    const has_group = group !== null && group !== undefined && group !== '';
    chip.textContent = has_group ? translate('Group {g}', { g: normalize_price_group(String(group)) }) : '';
    chip.hidden = !has_group;
    zelt = has_group ? zelt_group_price(model, product, group) : null;
    const url = resolve_image_url(first_image(variant.images));
    if (url) {
      const img = document.createElement('img');
      img.alt = '';
      img.src = url;
      thumb.append(img);
    }
  } else {
    el('product-fabric-name').textContent = translate('choose a fabric');
    el('product-fabric-sub').textContent = translate('choose model and colour');
    chip.textContent = '';
    chip.hidden = true;
  }
  if (product) render_product_price(product, zelt);
  el('product-add-btn').disabled = !variant;
}

// ---- the chooser ------------------------------------------------------------------------------

const chooser = { group: null, page: { n: 1 }, on_choose: null };

export function fabric_chooser_open() {
  return el('fabric-dialog').open === true;
}

function tab(label, active, on_click) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'subtab';
  button.setAttribute('role', 'tab');
  button.setAttribute('data-active', String(active));
  button.setAttribute('aria-selected', String(active));
  button.textContent = label;
  button.addEventListener('click', on_click);
  return button;
}

export function render_fabric_tabs() {
  const model = current_model();
  const product = open_product_row(model);
  const groups = fabric_tab_groups(model, product);
  const tabs = el('fabric-group-tabs');
  const select = (group) => () => {
    chooser.group = group;
    chooser.page.n = 1;
    render_fabric_tabs();
    render_fabric_groups();
  };
  tabs.replaceChildren(
    tab(translate('All'), chooser.group === null, select(null)),
    ...groups.map((g) => tab(translate('Group {g}', { g: normalize_price_group(String(g)) }), chooser.group === g, select(g))),
  );
  tabs.hidden = groups.length === 0;
}

function fabric_chip(text, extra) {
  const chip = document.createElement('span');
  chip.className = extra ? `fabric-chip ${extra}` : 'fabric-chip';
  chip.textContent = text;
  return chip;
}

function swatch(variant) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'fabric-swatch';
  button.setAttribute('data-variant-id', variant.variantId);
  const path = first_image(variant.images);
  const url = path ? resolve_image_url(path) : null;
  if (url) {
    const img = document.createElement('img');
    img.alt = '';
    img.loading = 'lazy';
    img.decoding = 'async';
    const thumb = resolve_image_url(`${path}.thumb.webp`);
    if (thumb && thumb !== url) {
      img.addEventListener('error', () => { img.src = url; }, { once: true });
      img.src = thumb;
    } else {
      img.src = url;
    }
    button.append(img);
  } else {
    const tile = document.createElement('span');
    tile.className = 'fabric-tile';
    tile.textContent = String(variant.exactColor ?? '').charAt(0).toUpperCase();
    button.append(tile);
  }
  const caption = document.createElement('span');
  caption.className = 'fabric-swatch-caption';
  caption.textContent = variant.exactColor ?? '';
  button.append(caption);
  button.addEventListener('click', () => choose(variant.variantId));
  return button;
}

function fabric_section(model, product, entry, producer_name) {
  const section = document.createElement('section');
  section.className = 'fabric-group';
  const heading = document.createElement('h4');
  heading.className = 'fabric-group-name';
  heading.append(document.createTextNode(entry.fabric.name ?? ''));
  if (producer_name) heading.append(fabric_chip(producer_name));
  if (entry.info) {
    const group = entry.info.group;
    if (group !== null && group !== undefined && group !== '') {
      heading.append(fabric_chip(translate('Group {g}', { g: normalize_price_group(String(group)) })));
    }
    if (entry.info.promo === true) heading.append(fabric_chip('промо дамаска', 'fabric-chip-promo'));
    const price = fabric_chip_price(model, product, entry.fabric.fabricId, group);
    if (price !== null) heading.append(fabric_chip(euro_chip_text(price), 'fabric-chip-price'));
  }
  section.append(heading);
  if (entry.swatches.length) {
    const grid = document.createElement('div');
    grid.className = 'fabric-swatch-grid';
    grid.append(...entry.swatches.map(swatch));
    section.append(grid);
  } else {
    const empty = document.createElement('p');
    empty.className = 'muted';
    empty.textContent = translate('No colourways.');
    section.append(empty);
  }
  return section;
}

// The open product as the model holds it now (the sheet's copy when it left
// the model or is a configuration not yet applied).
function open_product_row(model) {
  const open = open_product();
  if (!open) return null;
  return list(model, 'products').find((p) => p?.productId === open.productId) ?? open;
}

export function render_fabric_groups() {
  const model = current_model();
  const product = open_product_row(model);
  const { listed, restricted } = list_fabrics(model, product, chooser.group, el('fabric-search').value);
  const { rows, pager } = render_pager(listed, chooser.page, render_fabric_groups);
  const names = new Map(list(model, 'firms').map((f) => [f?.firmId, f?.name]));
  const drawn = [];
  if (chooser.group !== null) {
    let run;
    for (const { entry, producer_name } of by_producer(model, rows)) {
      const key = producer_name ?? null;
      if (drawn.length === 0 || key !== run) {
        const heading = document.createElement('h3');
        heading.className = 'fabric-company-heading';
        heading.textContent = key ?? translate('Other producers');
        drawn.push(heading);
        run = key;
      }
      drawn.push(fabric_section(model, product, entry, producer_name));
    }
  } else {
    for (const entry of rows) {
      const name = entry.producer && names.has(entry.producer) ? names.get(entry.producer) : null;
      drawn.push(fabric_section(model, product, entry, name));
    }
  }
  if (pager) drawn.push(pager);
  el('fabric-groups').replaceChildren(...drawn);
  const empty = el('fabric-empty');
  empty.hidden = rows.length > 0;
  empty.textContent = rows.length > 0 ? '' : translate(restricted
    ? 'No fabrics configured for this model yet — the supplier\'s availability matrix is empty.'
    : 'No fabrics in this tenant\'s stream yet — the catalog lives in the warehouse tenant.');
}

export function open_fabric_chooser() {
  el('fabric-search').value = '';
  chooser.group = null;
  chooser.page.n = 1;
  render_fabric_tabs();
  render_fabric_groups();
  const dialog = el('fabric-dialog');
  if (!dialog.open) dialog.showModal();
  el('fabric-search').focus();
}

export function close_fabric_chooser() {
  const dialog = el('fabric-dialog');
  if (dialog.open) dialog.close();
}

// A click on a swatch: the variant becomes the open product's fabric.
function choose(variant_id) {
  const product_id = open_product()?.productId;
  if (!product_id) return;
  chosen_fabric.set(product_id, variant_id);
  chooser.on_choose?.(product_id);
  close_fabric_chooser();
}

// Redraws an open chooser (after a language switch).
export function redraw_fabric_chooser() {
  if (!fabric_chooser_open()) return;
  render_fabric_tabs();
  render_fabric_groups();
}

// Wires the block and the chooser once; `on_choose(product id)` runs after a
// variant was chosen and before the chooser closes.
export function wire_fabric_chooser({ on_choose }) {
  chooser.on_choose = on_choose;
  el('product-fabric-card').addEventListener('click', () => {
    if (open_product()) open_fabric_chooser();
  });
  el('fabric-close-btn').addEventListener('click', close_fabric_chooser);
  const dialog = el('fabric-dialog');
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) close_fabric_chooser();
  });
  dialog.addEventListener('close', () => { el('fabric-search').value = ''; });
  el('fabric-search').addEventListener('input', () => {
    chooser.page.n = 1;
    render_fabric_groups();
  });
}

