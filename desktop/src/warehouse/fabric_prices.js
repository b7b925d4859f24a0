// Fabric price lookups over the interface's model: which firm a model or a
// product belongs to, which group and price a fabric has for a firm, and which
// group a fabric falls in. Pure: they change nothing and send nothing.
//
// The tables these lookups build are kept between calls, keyed by the
// identities of the collections they read: a delta of another collection (an
// order, say) hands the same collection objects on, and nothing is recomputed.
// The maps answered are shared; callers read them and never change them.
import { parse_number, parse_price_group } from './price_text.js';

const NONE = Object.freeze([]);

const list = (model, name) => (Array.isArray(model?.[name]) ? model[name] : NONE);

const read = (value) => parse_number(value) ?? null;

const has_promo = (row) => read(row?.promoPrice) !== null;

// A function of the model that reads only the named collections: computed
// again only when one of those collection objects changed since the last call.
function kept(names, compute) {
  let inputs = null;
  let result;
  return (model) => {
    const now = names.map((name) => list(model, name));
    if (!inputs || now.some((collection, i) => collection !== inputs[i])) {
      result = compute(model, ...now);
      inputs = now;
    }
    return result;
  };
}

function inner(map, key) {
  let found = map.get(key);
  if (!found) {
    found = new Map();
    map.set(key, found);
  }
  return found;
}

const firm_map = kept(['models', 'products'], (_, models, products) => {
  const firms = new Map();
  for (const m of models) if (m?.firmId) firms.set(m.modelId, m.firmId);
  const unmapped = new Set(models.filter((m) => m && !firms.has(m.modelId)).map((m) => m.modelId));
  for (const p of products) {
    if (unmapped.size === 0) break;
    if (!p || p.deleted || !p.modelId || !p.firmId || !unmapped.has(p.modelId)) continue;
    firms.set(p.modelId, p.firmId);
    unmapped.delete(p.modelId);
  }
  return firms;
});

// Model id → firm id: the model's own firm, else the firm of its first product
// that is not deleted and names both the model and a firm.
export function model_firm_map(model) {
  return firm_map(model);
}

const producer_map = kept(['producerFabricPrices'], (_, rows) => {
  const by_firm = new Map();
  for (const row of rows) if (row) inner(by_firm, row.firmId).set(row.fabricId, row);
  return by_firm;
});

// Firm id → fabric id → the producer fabric price row.
export function producer_prices_by_firm(model) {
  return producer_map(model);
}

// Fabric ids as small numbers, so that the ranges match model rows to
// producer rows by index instead of by text.
const fabric_numbers = new Map();

function fabric_number(id) {
  let number = fabric_numbers.get(id);
  if (number === undefined) {
    number = fabric_numbers.size;
    fabric_numbers.set(id, number);
  }
  return number;
}

// Per model fabrics entry, its rows read once: fabric numbers, prices (NaN
// for none) and whether each row has a promotional price.
const entry_prices = new WeakMap();

function prices_of(entry) {
  let found = entry_prices.get(entry);
  if (!found) {
    const rows = Array.isArray(entry.rows) ? entry.rows : NONE;
    found = {
      fabrics: new Int32Array(rows.length), prices: new Float64Array(rows.length), promos: new Uint8Array(rows.length),
    };
    rows.forEach((row, i) => {
      found.fabrics[i] = fabric_number(row?.fabricId);
      found.prices[i] = read(row?.price) ?? NaN;
      found.promos[i] = has_promo(row) ? 1 : 0;
    });
    entry_prices.set(entry, found);
  }
  return found;
}

// Per firm map of the ranges, the fabric numbers of its entries in the map's
// order, so that readers of the ranges can tell fabrics apart by index.
const listed_numbers = new WeakMap();

const ranges = kept(['models', 'products', 'producerFabricPrices', 'modelFabrics'], (model) => {
  const producers = producer_prices_by_firm(model);
  const numbered = [];
  const firm_numbers = [];
  for (const [firm, fabrics] of producers) {
    const numbers = new Int32Array(fabrics.size);
    let k = 0;
    for (const [fabric, producer] of fabrics) {
      const number = fabric_number(fabric);
      numbers[k++] = number;
      numbered.push(firm, fabric, producer, number);
    }
    firm_numbers.push(numbers);
  }
  const size = fabric_numbers.size;

  // One entry per producer row, made first; the model rows widen the range
  // only where the producer gives no euro price.
  const out = new Map();
  const slots_of = new Map();
  let infos = null;
  let slots = null;
  for (let i = 0; i < numbered.length; i += 4) {
    const firm = numbered[i];
    const fabric = numbered[i + 1];
    const producer = numbered[i + 2];
    const number = numbered[i + 3];
    if (!out.has(firm)) {
      infos = new Map();
      slots = { infos: new Array(size), widen: new Uint8Array(size) };
      out.set(firm, infos);
      slots_of.set(firm, slots);
      listed_numbers.set(infos, firm_numbers[out.size - 1]);
    }
    const euro = read(producer.priceEur);
    const info = { group: producer.group, minPrice: euro, maxPrice: euro, promo: false };
    infos.set(fabric, info);
    slots.infos[number] = info;
    slots.widen[number] = euro === null ? 1 : 0;
  }

  const firms = model_firm_map(model);
  for (const entry of list(model, 'modelFabrics')) {
    const firm_slots = entry ? slots_of.get(firms.get(entry.modelId)) : undefined;
    if (!firm_slots) continue;
    const { infos: by_number, widen } = firm_slots;
    const { fabrics, prices, promos } = prices_of(entry);
    for (let i = 0; i < fabrics.length; i++) {
      const number = fabrics[i];
      const info = by_number[number];
      if (info === undefined) continue;
      if (promos[i] === 1) info.promo = true;
      const price = prices[i];
      if (widen[number] === 0 || price !== price) continue;
      if (info.minPrice === null || price < info.minPrice) info.minPrice = price;
      if (info.maxPrice === null || price > info.maxPrice) info.maxPrice = price;
    }
  }
  return out;
});

// Firm id → fabric id → {group, minPrice, maxPrice, promo}: the range of the
// firm's model rows of the fabric, the producer's own euro price winning.
// Every fabric with a producer price row for a firm has an entry there.
export function fabric_price_ranges(model) {
  return ranges(model);
}

// The fabric numbers of a firm's map from `fabric_price_ranges`, one per
// entry in the map's order, every one below `fabric_number_count()`;
// undefined for a map built elsewhere. Equal numbers mean the same fabric id.
export function fabric_numbers_of(fabrics) {
  return listed_numbers.get(fabrics);
}

// How many fabric numbers have been given out.
export function fabric_number_count() {
  return fabric_numbers.size;
}

// The fabrics of one firm from `fabric_price_ranges`, or an empty map.
export function firm_fabric_prices(model, firm_id) {
  if (!firm_id) return new Map();
  return fabric_price_ranges(model).get(firm_id) ?? new Map();
}

// Per model fabrics entry: its first row of each fabric and of each group.
const entry_tables = new WeakMap();

function tables_of(entry) {
  let tables = entry_tables.get(entry);
  if (!tables) {
    const by_fabric = new Map();
    const by_group = new Map();
    for (const row of Array.isArray(entry.rows) ? entry.rows : NONE) {
      if (!row) continue;
      if (!by_fabric.has(row.fabricId)) by_fabric.set(row.fabricId, row);
      if (!by_group.has(row.group)) by_group.set(row.group, row);
    }
    tables = { by_fabric, by_group };
    entry_tables.set(entry, tables);
  }
  return tables;
}

const fabrics_by_model = kept(['modelFabrics'], (_, entries) => {
  const index = new Map();
  for (const entry of entries) if (entry && !index.has(entry.modelId)) index.set(entry.modelId, entry);
  return index;
});

function model_tables(model, model_id) {
  if (!model_id) return null;
  const entry = fabrics_by_model(model).get(model_id);
  return entry ? tables_of(entry) : null;
}

// The price and group of a fabric for a firm, for a model when one is given;
// null without a firm or without anything known.
export function fabric_price_info(model, firm_id, fabric_id, model_id, precomputed) {
  if (!firm_id) return null;
  const producer = producer_prices_by_firm(model).get(firm_id)?.get(fabric_id);
  if (producer) {
    const row = model_tables(model, model_id)?.by_fabric.get(fabric_id);
    const price = read(producer.priceEur) ?? read(row?.price);
    return { group: producer.group, minPrice: price, maxPrice: price, promo: has_promo(row) };
  }
  return (precomputed ?? fabric_price_ranges(model)).get(firm_id)?.get(fabric_id) ?? null;
}

// The model's price of a fabric, else of the model's first row of the group;
// null when neither is known.
export function model_fabric_price(model, model_id, fabric_id, group) {
  const tables = model_tables(model, model_id);
  if (!tables) return null;
  const own = read(tables.by_fabric.get(fabric_id)?.price);
  if (own !== null || group === null || group === undefined) return own;
  return read(tables.by_group.get(group)?.price);
}

// The product's firm, else its model's firm; null when neither is known.
export function product_firm(model, product) {
  if (product?.firmId) return product.firmId;
  return model_firm_map(model).get(product?.modelId) ?? null;
}

const catalog_key = (firm_id, name) => `${firm_id}|${name.trim().toLowerCase()}`;

// Fabric id → price-group numeral: the fabric's own group, else the group its
// producer's company catalog gives a fabric of that name.
export function fabric_price_groups(model) {
  const catalogs = list(model, 'companyCatalogs');
  const listed = new Map();
  const with_catalog = new Set();
  for (const catalog of catalogs) {
    if (!catalog) continue;
    with_catalog.add(catalog.firmId);
    for (const node of Array.isArray(catalog.nodes) ? catalog.nodes : NONE) {
      const group = typeof node?.data?.priceGroup === 'string' ? parse_price_group(node.data.priceGroup) : null;
      const name = node?.name || node?.data?.name;
      if (!group || typeof name !== 'string' || !name.trim()) continue;
      listed.set(catalog_key(catalog.firmId, name), group);
    }
  }
  const catalog_firm = new Map();
  for (const variant of list(model, 'fabricVariants')) {
    if (!variant || catalog_firm.has(variant.fabricId)) continue;
    if (with_catalog.has(variant.producerFirmId)) catalog_firm.set(variant.fabricId, variant.producerFirmId);
  }
  const groups = new Map();
  for (const fabric of list(model, 'fabrics')) {
    if (!fabric) continue;
    let group = null;
    if (typeof fabric.priceGroup === 'string' && fabric.priceGroup.trim()) {
      group = parse_price_group(fabric.priceGroup);
    } else if (catalog_firm.has(fabric.fabricId) && typeof fabric.name === 'string') {
      group = listed.get(catalog_key(catalog_firm.get(fabric.fabricId), fabric.name));
    }
    if (group) groups.set(fabric.fabricId, group);
  }
  return groups;
}
