// "Add fabric" in the product edit dialog, without the page: the companies
// it offers, the blank of a company's data, the checks of the editor's
// answer, the lookup of an existing fabric, and the catalog node it adds.
import { bg_compare, bg_key } from '../bg_text.js';
import { read_price_text } from '../decimal_text.js';

const DROPPED_DATA_KEYS = new Set(['name', 'url', 'slug', 'id', 'collection_path']);
const trim = (value) => (value == null ? '' : String(value).trim());
const paths = (list) => (Array.isArray(list) ? list.map(trim).filter(Boolean) : []);

// The companies {value: firmId, label: company name}, sorted by label.
export function fabric_companies(model) {
  return (model?.companyCatalogs ?? [])
    .map((c) => ({ value: c.firmId, label: String(c.company?.name ?? '') }))
    .sort((a, b) => bg_compare(a.label, b.label));
}

const items_of = (catalog) => (catalog?.nodes ?? []).filter((n) => n?.type === 'item');

// The blank of a company's data: the keys of its first item's data, except
// the identifying ones, whose value is a number (0), a boolean (false) or a
// text (empty).
export function company_data_blank(catalog) {
  const data = items_of(catalog)[0]?.data;
  const blank = {};
  if (!data || typeof data !== 'object') return blank;
  for (const [key, value] of Object.entries(data)) {
    if (DROPPED_DATA_KEYS.has(key)) continue;
    if (typeof value === 'number') blank[key] = 0;
    else if (typeof value === 'boolean') blank[key] = false;
    else if (typeof value === 'string') blank[key] = '';
  }
  return blank;
}

// The record the editor opens with.
export function add_fabric_record() {
  return {
    firmId: '', description: '', priceGroup: '', priceEur: '', images: [],
    variants: [{ code: null, exactColor: null, images: [] }], companyData: {},
  };
}

// Checks the editor's answer {name, record} against the companies; answers
// {error} or the fabric {name, firmId, description, images, priceGroup,
// priceEur (a number or undefined), variants [{exactColor, code, images}],
// companyData}.
export function check_add_fabric(answer, companies) {
  const name = trim(answer?.name);
  const record = answer?.record ?? {};
  if (!name) return { error: 'name is required' };
  const firm_id = trim(record.firmId);
  if (!companies.some((c) => c.value === firm_id)) return { error: 'add fabric: pick a company' };
  const description = trim(record.description);
  if (description.length > 2000) return { error: 'add fabric: the description is too long' };
  const images = paths(record.images);
  if (images.length > 24) return { error: 'add fabric: at most 24 images' };
  const price = read_price_text(record.priceEur, 100000, 'add fabric: the price must be a number between 0 and 100000');
  if (price.error) return price;
  const variants = [];
  for (const variant of Array.isArray(record.variants) ? record.variants : []) {
    const colour = trim(variant?.exactColor);
    const code = trim(variant?.code);
    const variant_images = paths(variant?.images);
    if (!colour) continue;
    if (colour.length > 200 || code.length > 64 || variant_images.length > 24) {
      return { error: 'add fabric: a variant needs a colour name (≤200) — code ≤64, ≤24 images' };
    }
    variants.push({ exactColor: colour, code, images: variant_images });
  }
  const company_data = record.companyData && typeof record.companyData === 'object' ? record.companyData : {};
  return {
    name, firmId: firm_id, description, images, priceGroup: trim(record.priceGroup),
    priceEur: price.price, variants, companyData: company_data,
  };
}

// A fabric's producer firm: that of the first of its variants that has one.
export function fabric_producer_firms(model) {
  const firms = new Map();
  for (const variant of model?.fabricVariants ?? []) {
    if (variant.producerFirmId && !firms.has(variant.fabricId)) firms.set(variant.fabricId, variant.producerFirmId);
  }
  return firms;
}

// The id of a fabric of that name (compared lower-cased) made by the firm.
export function existing_fabric_id(model, name, firm_id) {
  const firms = fabric_producer_firms(model);
  const key = bg_key(name);
  return (model?.fabrics ?? []).find((f) => bg_key(f.name) === key && firms.get(f.fabricId) === firm_id)?.fabricId;
}

// A node slug made from a name, unique among the catalog's nodes.
export function catalog_slug(name, nodes) {
  const base = String(name ?? '').toLocaleLowerCase('bg')
    .replace(/[^a-z0-9а-я._-]+/g, '-').replace(/^-+|-+$/g, '') || 'fabric';
  const taken = new Set((nodes ?? []).map((n) => n?.slug));
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base}-${n}`)) n += 1;
  return `${base}-${n}`;
}

// Whether the catalog already lists an item of that name.
export function catalog_lists(catalog, name) {
  const key = bg_key(name);
  return items_of(catalog).some((n) => bg_key(n.name) === key);
}

// The catalog's item node for the fabric.
export function fabric_node(catalog, fabric) {
  const display = catalog?.display ?? {};
  const data = { name: fabric.name };
  for (const [key, value] of Object.entries(fabric.companyData ?? {})) {
    if (value !== '' && value != null) data[key] = value;
  }
  if (fabric.variants.length) {
    const image_key = display.galleryImage ?? 'image';
    const full_key = display.galleryFull ?? image_key;
    data[display.galleryField ?? 'variants'] = fabric.variants.map((v) => {
      const entry = { name: v.exactColor };
      if (v.code) entry.code = v.code;
      if (v.images.length) {
        entry[image_key] = v.images[0];
        entry[full_key] = v.images[0];
      }
      return entry;
    });
  }
  const node = { slug: catalog_slug(fabric.name, catalog?.nodes), parentSlug: null, type: 'item', name: fabric.name, data };
  if (fabric.images.length) node.assets = { tileImage: fabric.images[0] };
  return node;
}

// The fabric-create input: the id and name, the rest only when given.
export function fabric_input(fabric_id, fabric) {
  const input = { fabricId: fabric_id, name: fabric.name };
  if (fabric.description) input.description = fabric.description;
  if (fabric.images.length) input.images = fabric.images;
  if (fabric.priceGroup) input.priceGroup = fabric.priceGroup;
  if (fabric.priceEur !== undefined) input.priceEur = fabric.priceEur;
  return input;
}

// The variant-create input.
export function variant_input(variant_id, fabric_id, variant) {
  const input = { variantId: variant_id, fabricId: fabric_id, exactColor: variant.exactColor };
  if (variant.code) input.code = variant.code;
  if (variant.images.length) input.images = variant.images;
  return input;
}
