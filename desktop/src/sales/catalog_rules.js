// The rules of the catalogue's quick sale: which products are listed, their
// prices in euro, the discounted amount and the one-line order. No page.
import { current_language, translate } from '../i18n.js';
import { decimal_of, divide_half_up } from './decimal.js';
import { to_euro } from './euro.js';

// ---- categories and the listing --------------------------------------------------------

// The categories to show: the collection, or one per category of the products.
export function catalog_categories(model) {
  const categories = model?.categories ?? [];
  if (categories.length) return categories;
  const seen = new Map();
  for (const product of model?.products ?? []) {
    if (product?.deleted || !product?.categoryId || seen.has(product.categoryId)) continue;
    seen.set(product.categoryId, { categoryId: product.categoryId, name: product.categoryName || product.categoryId, parentId: null });
  }
  return [...seen.values()];
}

// The category and all its descendants, through every parent link.
export function category_with_descendants(categories, categoryId) {
  const children = new Map();
  for (const c of categories) {
    if (!c.parentId) continue;
    if (!children.has(c.parentId)) children.set(c.parentId, []);
    children.get(c.parentId).push(c.categoryId);
  }
  const set = new Set([categoryId]);
  const queue = [categoryId];
  while (queue.length) {
    for (const child of children.get(queue.pop()) ?? []) {
      if (!set.has(child)) {
        set.add(child);
        queue.push(child);
      }
    }
  }
  return set;
}

const SEARCHED = ['code', 'name', 'modelName', 'fabricName', 'exactColor', 'colorTagName', 'categoryName'];

export function product_matches(product, search) {
  const query = String(search ?? '').trim().toLocaleLowerCase('bg');
  if (!query) return true;
  return SEARCHED.map((key) => product[key]).filter((v) => v !== undefined && v !== null && v !== '')
    .join(' ').toLocaleLowerCase('bg').includes(query);
}

// The products listed for the search and the selected category (null: all).
export function listed_products(model, search, categoryId) {
  const set = categoryId ? category_with_descendants(catalog_categories(model), categoryId) : null;
  return (model?.products ?? []).filter((p) => p && !p.deleted && product_matches(p, search)
    && (!set || set.has(p.categoryId)));
}

// ---- prices -------------------------------------------------------------------------------------

// The amount as this page writes euro: up to two decimals, a space and "€".
export function euro_text(amount) {
  return `${new Intl.NumberFormat(current_language(), { maximumFractionDigits: 2 }).format(amount)} €`;
}

const positive = (value) => typeof value === 'number' && Number.isFinite(value) && value > 0;

// The brand price in euro: a lev price converted at the peg, any other
// currency not offered (the sale is made in euro).
function brand_price(product) {
  if (!positive(product?.price)) return null;
  const euro = to_euro(product.price, product.currency);
  return positive(euro) ? euro : null;
}

const our_levels = (product) => (product?.priceLevels ?? []).filter((level) => positive(level?.ourPrice));

// The default price of a product: the lowest of our prices, else the shop
// price, else the brand price in euro; null without any.
export function catalog_price_choice(product) {
  const levels = our_levels(product);
  if (levels.length) {
    const lowest = levels.reduce((best, level) => (level.ourPrice < best.ourPrice ? level : best));
    const firm = lowest.firmName || translate('firm');
    return { price: lowest.ourPrice, label: `${firm} · ${lowest.groupName || ''} — ${translate('our price')}` };
  }
  if (positive(product?.magazinePrice)) return { price: product.magazinePrice, label: translate('shop price') };
  const brand = brand_price(product);
  return brand === null ? null : { price: brand, label: translate('brand price') };
}

// Every price the sell dialog offers, in order: {price, label, text}.
export function price_choices(product) {
  const choices = our_levels(product).map((level) => {
    const parts = [level.firmName || translate('firm'), translate('group {g}', { g: level.groupName || '—' })];
    if (level.firmCode) parts.push(level.firmCode);
    const label = parts.join(' · ');
    const cost = translate('cost {p}', { p: euro_text(level.purchasePrice ?? 0) });
    return { price: level.ourPrice, label, text: `${label} — ${euro_text(level.ourPrice)} (${cost})` };
  });
  if (positive(product?.magazinePrice)) {
    const label = translate('shop price');
    choices.push({ price: product.magazinePrice, label, text: `${label} — ${euro_text(product.magazinePrice)}` });
  }
  const brand = brand_price(product);
  if (brand !== null) {
    const label = translate('brand price');
    choices.push({ price: brand, label, text: `${label} — ${euro_text(brand)}` });
  }
  return choices;
}

// ---- the sale ---------------------------------------------------------------------------------------

// The discount field's percentage: 0 when empty or not a number, within 0–100.
export function discount_percent(text) {
  const value = typeof text === 'number' ? text : String(text ?? '').trim() === '' ? Number.NaN : Number(text);
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

// price × (1 − d/100) in whole cents, halves up, on the decimal values.
export function sell_amount(price, discount) {
  const p = decimal_of(price);
  const d = decimal_of(discount_percent(discount));
  if (!p || !d) return 0;
  const rest = 100n * 10n ** BigInt(d.scale) - d.units;
  return Number(divide_half_up(p.units * rest, 10n ** BigInt(p.scale + d.scale))) / 100;
}

// The one-line order of the sale, quantity 1 at the amount, in euro.
export function build_sell_order(email, amount, requestId, productId) {
  return {
    customerEmail: email,
    amount,
    currency: 'EUR',
    requestId,
    lines: [{ productId, qty: 1, unitPrice: amount }],
  };
}
