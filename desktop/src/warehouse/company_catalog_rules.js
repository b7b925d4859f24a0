// The fabrics page's rules without the page: the price format, the fabric
// lookup by producer firm and name, the subtree of a node, the details of an
// item and the group-and-price dialog's preset and answer.
import { bg_key } from './bg_text.js';
import { read_price_text } from './decimal_text.js';
import { fabric_producer_firms } from './products/add_fabric_rules.js';

export const PRICE_GROUPS = Object.freeze(['I', 'II', 'III', 'IV', 'V', 'VI', 'VII']);
export const PRICE_MAX = 100000;
export const PRICE_ERROR = 'the price must be a number between 0 and 100000';

const formats = new Map();

function money(value, language) {
  let format = formats.get(language);
  if (!format) {
    format = new Intl.NumberFormat(language, { maximumFractionDigits: 2 });
    formats.set(language, format);
  }
  return `${format.format(value)} €`;
}

// A price or a range in the language's number format: "—" without a minimum.
export function format_fabric_price(min, max, language) {
  if (min == null) return '—';
  if (max == null || max === min) return money(min, language);
  return `${money(min, language)}–${money(max, language)}`;
}

// The fabric lookup: "{producer firm}|{name lower-cased}" → fabric id; of two
// fabrics with one key, the one with a producer price row wins, then the
// smaller id.
export function fabric_lookup(model) {
  const firms = fabric_producer_firms(model);
  const priced = new Set((model?.producerFabricPrices ?? []).map((row) => row.fabricId));
  const lookup = new Map();
  for (const fabric of model?.fabrics ?? []) {
    const firm = firms.get(fabric.fabricId);
    if (!firm) continue;
    const key = `${firm}|${bg_key(fabric.name)}`;
    const held = lookup.get(key);
    if (held === undefined) {
      lookup.set(key, fabric.fabricId);
      continue;
    }
    const rank = (id) => (priced.has(id) ? 0 : 1);
    if (rank(fabric.fabricId) < rank(held) || (rank(fabric.fabricId) === rank(held) && fabric.fabricId < held)) {
      lookup.set(key, fabric.fabricId);
    }
  }
  return lookup;
}

// The node's slug and the slugs of every node below it (by `parentSlug`,
// each visited once, so a cycle ends).
export function subtree_slugs(nodes, slug) {
  const children = new Map();
  for (const node of nodes ?? []) {
    if (node?.parentSlug == null) continue;
    if (!children.has(node.parentSlug)) children.set(node.parentSlug, []);
    children.get(node.parentSlug).push(node.slug);
  }
  const visited = new Set([slug]);
  const queue = [slug];
  while (queue.length) {
    for (const child of children.get(queue.shift()) ?? []) {
      if (!visited.has(child)) {
        visited.add(child);
        queue.push(child);
      }
    }
  }
  return visited;
}

// The details column of an item: {colors (a count or 0), pdf, isNew}.
export function item_details(node, display) {
  const list = node?.data?.[display?.galleryField ?? 'colors'];
  return {
    colors: Array.isArray(list) ? list.length : 0,
    pdf: Boolean(node?.assets?.techSheetPdf),
    isNew: node?.data?.is_new === true,
  };
}

const single_price = (info) => (info && info.minPrice != null && info.minPrice === info.maxPrice ? info.minPrice : null);

// What the group-and-price dialog opens with, from the producer's price row
// and the fabric's price info (`group` of the info already normalised):
// {group, price (a text), single, range}.
export function price_flow_preset(row, info) {
  const info_group = PRICE_GROUPS.includes(info?.group) ? info.group : '';
  const single = single_price(info);
  const range = info && info.minPrice != null && single === null;
  let price = '';
  if (row && row.priceEur != null && row.priceEur !== '') price = String(row.priceEur);
  else if (single !== null) price = String(single);
  return { group: row ? String(row.group ?? '') : info_group, price, single, range };
}

// The dialog's answer as the command takes it: {group, priceEur} or {error}.
export function price_flow_answer(record) {
  const group = String(record?.priceGroup ?? '').trim();
  const read = read_price_text(record?.priceEur, PRICE_MAX, PRICE_ERROR);
  return read.error ? read : { group, priceEur: read.price };
}
