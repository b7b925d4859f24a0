// The sales side's price rules: module families and their mirror codes, the
// firm price profile, a product's module total and saved composition price,
// the Zelt firm's own group prices and the order in which a basket line takes
// its unit price. Pure: they read the model and their arguments, change
// nothing and send nothing. Arithmetic stays in doubles; rounding happens only
// where a price is shown or sent.
import { firm_fabric_prices, model_fabric_price, product_firm } from '../warehouse/fabric_prices.js';
import { normalize_price_group, parse_number } from '../warehouse/price_text.js';
import { merge_price_profile, retail_price_eur } from '../warehouse/retail_price.js';
import { to_euro } from './euro.js';

const LEVA_PER_EURO = 1.95583;

const NONE = Object.freeze([]);
const list = (model, name) => (Array.isArray(model?.[name]) ? model[name] : NONE);
const number_or_zero = (value) => parse_number(value) ?? 0;
const present = (value) => value !== null && value !== undefined;

// ---- lookups by id, kept per collection object ------------------------------------

const indexes = new WeakMap();

function by_key(rows, field) {
  let index = indexes.get(rows);
  if (!index) {
    index = new Map();
    for (const row of rows) if (row && !index.has(row[field])) index.set(row[field], row);
    indexes.set(rows, index);
  }
  return index;
}

export const model_of = (model, model_id) => (model_id ? by_key(list(model, 'models'), 'modelId').get(model_id) ?? null : null);
export const variant_of = (model, variant_id) =>
  variant_id ? by_key(list(model, 'fabricVariants'), 'variantId').get(variant_id) ?? null : null;
export const fabric_of = (model, fabric_id) => (fabric_id ? by_key(list(model, 'fabrics'), 'fabricId').get(fabric_id) ?? null : null);
export const product_of = (model, product_id) =>
  product_id ? by_key(list(model, 'products'), 'productId').get(product_id) ?? null : null;
const firm_of = (model, firm_id) => (firm_id ? by_key(list(model, 'firms'), 'firmId').get(firm_id) ?? null : null);

// The saved module list of a product (its `compositions` row), or empty.
export function saved_composition(model, product_id) {
  const row = product_id ? by_key(list(model, 'compositions'), 'productId').get(product_id) : null;
  return Array.isArray(row?.modules) ? row.modules : NONE;
}

// ---- module families ------------------------------------------------------------------

const has_spec = (specs, label, value) =>
  Array.isArray(specs) && specs.some((spec) => spec?.label === label && spec?.value === value);
const squeezed = (name) => String(name ?? '').toLowerCase().replace(/\s+/g, '');

// The member models of a family, in model order: modules ("Тип" "Модул") of
// that "Фамилия", of the firm when one is given; those sold as HDK products
// preferred; of names equal without case and white space only the first.
export function module_family(models, products, family, firm) {
  const firm_ok = (id) => !firm || id === firm;
  const candidates = (models ?? NONE).filter((m) => m && firm_ok(m.firmId)
    && has_spec(m.specs, 'Тип', 'Модул') && has_spec(m.specs, 'Фамилия', family));
  const sold = new Set();
  for (const p of products ?? NONE) {
    if (p && !p.deleted && typeof p.code === 'string' && p.code.startsWith('HDK') && firm_ok(p.firmId)) sold.add(p.modelId);
  }
  const preferred = candidates.filter((m) => sold.has(m.modelId));
  const seen = new Set();
  const members = [];
  for (const m of preferred.length ? preferred : candidates) {
    const key = squeezed(m.name);
    if (seen.has(key)) continue;
    seen.add(key);
    members.push(m);
  }
  return members;
}

// A member's code: its name after the family name and one separating character.
export function member_code(member, family) {
  return String(member?.name ?? '').slice(String(family ?? '').length + 1);
}

// The family of a product (its model's name) and its members by code; null
// for a product without a model.
export function family_of_product(model, product) {
  const own = model_of(model, product?.modelId);
  if (!own) return null;
  const family = own.name ?? '';
  const members = module_family(list(model, 'models'), list(model, 'products'), family, product?.firmId || null);
  const by_code = new Map();
  for (const member of members) {
    if (member.name.startsWith(`${family} `)) {
      const code = member.name.slice(family.length + 1);
      if (!by_code.has(code)) by_code.set(code, member);
    }
  }
  return { family, members, by_code, codes: new Set(members.map((m) => member_code(m, family))) };
}

// The mirror of a code among the family's codes, or null; comparisons exact.
export function mirror_code(code, codes) {
  const has = (c) => (codes instanceof Set ? codes.has(c) : (codes ?? NONE).includes(c));
  if (code === 'AL' && has('LA')) return 'LA';
  if (code === 'LA' && has('AL')) return 'AL';
  const stem = code.slice(0, -1);
  if (code.endsWith('L') && has(`${stem}R`)) return `${stem}R`;
  if (code.endsWith('R') && has(`${stem}L`)) return `${stem}L`;
  return null;
}

// The side a module code stands on: "left", "right" or null. A module whose
// code ends in "L" stands on the right, one ending in "R" on the left.
export function module_side(code) {
  if (typeof code !== 'string' || code.includes('/')) return null;
  if (code === 'LA') return 'right';
  if (code === 'AL') return 'left';
  if (code.endsWith('L')) return 'right';
  if (code.endsWith('R')) return 'left';
  return null;
}

// ---- the firm price profile -------------------------------------------------------------

// The firm's price profile, or null.
export function firm_profile_of(model, firm_id) {
  if (!firm_id) return null;
  return by_key(list(model, 'firmProfiles'), 'firmId').get(firm_id) ?? null;
}

// 2^doublings × (1 + markup) × (1 + VAT), in euro when the profile is pegged to the lev.
export function firm_profile_factor(profile) {
  const factor = 2 ** number_or_zero(profile?.doublingCount)
    * (1 + number_or_zero(profile?.markupPct) / 100)
    * (1 + number_or_zero(profile?.vatPct) / 100);
  return profile?.bgnPeg === true ? factor / LEVA_PER_EURO : factor;
}

// The transport on a base amount: the profile's flat amount or percentage,
// else the product's own transport; doubled `transportDoubling` times.
export function profile_transport(base, profile, product) {
  const value = number_or_zero(profile?.transportValue);
  let transport;
  if (profile?.transportSource === 'flat') transport = value;
  else if (profile?.transportSource === 'percent') transport = (base * value) / 100;
  else transport = number_or_zero(product?.transportValue);
  return transport * 2 ** number_or_zero(profile?.transportDoubling);
}

export function firm_profile_price(amount, profile, product, with_transport) {
  const base = with_transport ? amount + profile_transport(amount, profile, product) : amount;
  return base * firm_profile_factor(profile);
}

// ---- fabric group, module total, saved composition ------------------------------------

// The chosen variant's fabric and its group for the product: the group of the
// product model's row of that fabric, else the producer's group; null without
// a variant, a fabric or a group.
export function fabric_group_of(model, product, variant_id) {
  const fabric_id = variant_of(model, variant_id)?.fabricId;
  if (!fabric_id) return null;
  const entry = by_key(list(model, 'modelFabrics'), 'modelId').get(product?.modelId);
  const row = Array.isArray(entry?.rows) ? entry.rows.find((r) => r?.fabricId === fabric_id) : null;
  const group = (present(row?.group) && row.group !== '' ? row.group : null)
    ?? firm_fabric_prices(model, product_firm(model, product)).get(fabric_id)?.group ?? null;
  return present(group) && group !== '' ? { fabric_id, group } : null;
}

// The sum of the members' model prices × quantities over a module list.
function modules_sum(model, family, modules, fabric_id, group) {
  let sum = 0;
  for (const entry of modules) {
    const member = family?.by_code.get(entry?.code);
    const price = member ? model_fabric_price(model, member.modelId, fabric_id, group) ?? 0 : 0;
    sum += price * (present(entry?.qty) ? Number(entry.qty) : 1);
  }
  return sum;
}

// The price of the working composition in the chosen fabric, through the
// firm's profile with transport when it has one; null when it is not above 0.
export function module_total(model, product, working, variant_id) {
  if (!Array.isArray(working) || working.length === 0) return null;
  const family = family_of_product(model, product);
  const chosen = family ? fabric_group_of(model, product, variant_id) : null;
  if (!chosen) return null;
  const sum = modules_sum(model, family, working, chosen.fabric_id, chosen.group);
  if (!(sum > 0)) return null;
  const profile = firm_profile_of(model, product?.firmId);
  return profile ? firm_profile_price(sum, profile, product, true) : sum;
}

// The price of the saved composition in a fabric and group, without a
// profile; null when it is not above 0.
export function saved_composition_price(model, product, fabric_id, group) {
  const family = family_of_product(model, product);
  if (!family) return null;
  const sum = modules_sum(model, family, saved_composition(model, product?.productId), fabric_id, group);
  return sum > 0 ? sum : null;
}

// One module chip's price: the member model's price in the chosen fabric,
// through the profile's factor (no transport); null without one.
export function module_chip_price(model, product, member, variant_id) {
  const chosen = member ? fabric_group_of(model, product, variant_id) : null;
  if (!chosen) return null;
  const price = model_fabric_price(model, member.modelId, chosen.fabric_id, chosen.group);
  if (price === null || price === undefined) return null;
  const profile = firm_profile_of(model, product?.firmId);
  return profile ? price * firm_profile_factor(profile) : price;
}

// ---- the Zelt firm's group prices -------------------------------------------------------

const ZELT_FIRM = /^zelt(?:\s+furniture)?$/i;

// The Zelt firm's own price of the product in a group, or null.
export function zelt_group_price(model, product, group) {
  if (!present(group) || group === '') return null;
  const firm = firm_of(model, product?.firmId);
  if (!firm || typeof firm.name !== 'string' || !ZELT_FIRM.test(firm.name.trim())) return null;
  const wanted = normalize_price_group(String(group));
  for (const level of Array.isArray(product?.priceLevels) ? product.priceLevels : NONE) {
    if (typeof level?.groupName !== 'string' || level.groupName === '') continue;
    if (normalize_price_group(level.groupName) !== wanted) continue;
    const price = parse_number(level.ourPrice);
    if (price !== null && price !== undefined && price > 0) return price;
  }
  return null;
}

// ---- the unit price of a basket line ---------------------------------------------------

// The product's own price in euro, or null in a currency without a fixed rate.
export function own_price_eur(product) {
  return to_euro(number_or_zero(product?.price), product?.currency);
}

// The unit price in euro of a basket line for product P in the chosen
// variant: the first level that yields a value (zero counts). Answers
// {price, level}; price null when only the product's own price was left and
// its currency has no euro amount ({currency} then names it).
export function order_unit_price(model, product, { variant_id, working } = {}) {
  const own = () => {
    const price = own_price_eur(product);
    return price === null ? { price: null, level: 5, currency: product?.currency } : { price, level: 5 };
  };
  const variant = variant_of(model, variant_id);
  if (!variant) return own();
  const fabric_id = variant.fabricId;
  const group = firm_fabric_prices(model, product_firm(model, product)).get(fabric_id)?.group ?? null;
  const profile = firm_profile_of(model, product?.firmId);

  const zelt = zelt_group_price(model, product, group);
  if (zelt !== null) return { price: zelt, level: 1 };
  const total = module_total(model, product, working, variant_id);
  if (total !== null) return { price: total, level: 2 };
  const saved = saved_composition_price(model, product, fabric_id, group);
  if (saved !== null) return { price: profile ? firm_profile_price(saved, profile, product, true) : saved, level: 3 };
  const entry = by_key(list(model, 'modelFabrics'), 'modelId').get(product?.modelId);
  const row = Array.isArray(entry?.rows) ? entry.rows.find((r) => r?.fabricId === fabric_id) : null;
  if (row) {
    if (profile && present(row.price)) {
      const base = parse_number(present(row.promoPrice) ? row.promoPrice : row.price) ?? 0;
      return { price: firm_profile_price(base, profile, product, true), level: 4 };
    }
    return { price: retail_price_eur(row, merge_price_profile(product, model?.priceConfig ?? null)), level: 4 };
  }
  return own();
}

// The fabric chooser's price of a fabric in group G for product P: the model's
// price, the saved composition's, or P's own in euro when above 0; through
// the profile's factor (no transport). Null when none is found.
export function fabric_chip_price(model, product, fabric_id, group) {
  if (!product?.modelId) return null;
  let price = model_fabric_price(model, product.modelId, fabric_id, group)
    ?? saved_composition_price(model, product, fabric_id, group);
  if (price === null || price === undefined) {
    const own = own_price_eur(product);
    price = own !== null && own > 0 ? own : null;
  }
  if (price === null) return null;
  const profile = firm_profile_of(model, product.firmId);
  return profile ? price * firm_profile_factor(profile) : price;
}

// ---- working and saved compositions -----------------------------------------------------

const side_key = (side) => (side === 'left' || side === 'right' ? side : null);
const qty_key = (qty) => (present(qty) ? Number(qty) : 1);

// True when two module lists differ in any entry's code, side or quantity, or in order.
export function compositions_differ(a, b) {
  const x = Array.isArray(a) ? a : NONE;
  const y = Array.isArray(b) ? b : NONE;
  if (x.length !== y.length) return true;
  return x.some((entry, i) => entry?.code !== y[i]?.code || side_key(entry?.side) !== side_key(y[i]?.side)
    || qty_key(entry?.qty) !== qty_key(y[i]?.qty));
}
