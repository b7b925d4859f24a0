// What one product row shows and offers, read from the product and the model
// alone: its firm and category keys, the cell texts, the status chip and the
// items of its row menu. Pure: no page.
import { translate } from '../../i18n.js';

const DASH = '—';

const filled = (value) => value !== null && value !== undefined && value !== '';
const text = (value) => (filled(value) ? String(value) : '');

// The category key: its categoryId, or null.
export function category_key(product) {
  return filled(product?.categoryId) ? String(product.categoryId) : null;
}

// The firm key: its firmId, else the producer firm of its fabric variant, or null.
export function firm_key(product, variants_by_id) {
  if (filled(product?.firmId)) return String(product.firmId);
  const producer = variants_by_id.get(product?.fabricVariantId)?.producerFirmId;
  return filled(producer) ? String(producer) : null;
}

// Whether the quantity filter ("", "in" or "out") keeps the product; a
// negative quantity is neither in nor out of stock.
export function qty_filter_keeps(product, filter) {
  const qty = Number(product?.qty ?? 0);
  if (filter === 'in') return qty > 0;
  if (filter === 'out') return qty === 0;
  return true;
}

// "Model · fabric": the model name and the fabric with its colour.
export function model_fabric_text(product) {
  const colour = filled(product.exactColor) ? product.exactColor : product.colorTagName;
  const fabric = [text(product.fabricName), text(colour)].filter(Boolean).join(' / ');
  const both = [text(product.modelName), fabric].filter(Boolean).join(' · ');
  return both || DASH;
}

export function category_text(product, categories_by_id) {
  if (filled(product.categoryId)) {
    return text(categories_by_id.get(product.categoryId)?.name) || String(product.categoryId);
  }
  return text(product.categoryName) || DASH;
}

export function firm_text(key, firms_by_id) {
  return (key !== null && text(firms_by_id.get(key)?.name)) || DASH;
}

export function price_text(product) {
  if (!filled(product.currency)) return DASH;
  return `${Number(product.price ?? 0).toFixed(2)} ${product.currency}`;
}

export function qty_text(product) {
  return product.deleted === true ? translate('deleted') : text(product.qty);
}

const or_dash = (value) => text(value) || DASH;

// The status chip {label, title, tone} ("danger" or "warn"), or null for "—".
// A scrapped re-offer wins; a re-offered product shows no report chip; of
// the reports, stale wins over damaged, damaged over returned.
export function product_status(p) {
  if (filled(p.reofferedAt)) {
    if (p.reofferOutcome !== 'scrapped') return null;
    return { label: 'Бракуван', tone: 'danger',
      title: translate('scrapped {when} — {why}', { when: p.reofferedAt, why: or_dash(p.reofferNote) }) };
  }
  const report = (label, key, when, who, why) => ({ label, tone: 'warn',
    title: translate(key, { when, who: or_dash(who), why: or_dash(why) }) });
  if (filled(p.staledAt)) return report('Залежала', 'stale {when} by {who} — {why}', p.staledAt, p.staledBy, p.staledReason);
  if (filled(p.damagedAt)) {
    return report('Повредена', 'damaged {when} by {who} — {why}', p.damagedAt, p.damagedBy, p.damagedDescription);
  }
  if (filled(p.returnedAt)) {
    return report('Върната', 'returned {when} by {who} — {why}', p.returnedAt, p.returnedBy, p.returnedReason);
  }
  return null;
}

// The row menu's items, in order, each {key, title} with the title's key;
// the report items only while they still mean something for the product.
export function menu_items(p) {
  const live = p.deleted !== true;
  const reported = filled(p.returnedAt) || filled(p.damagedAt) || filled(p.staledAt);
  const items = [
    ['Select', 'select {code}', true],
    ['Edit', 'rename {code}', true],
    ['Category', 'set the category of {code}', true],
    ['+Stock', 'receive stock for {code}', true],
    ['−Stock', 'adjust stock for {code}', true],
    ['Върната', 'report {code} as returned', live && !filled(p.returnedAt)],
    ['Повредена', 'report {code} as damaged', live && !filled(p.damagedAt)],
    ['Залежала', 'mark {code} as stale', live && !filled(p.staledAt)],
    ['Повторно предлагане', 're-offer {code}', live && !filled(p.reofferedAt) && reported],
    ['Отчети повторна продажба', 'report the re-sale of {code}',
      live && filled(p.reofferedAt) && p.reofferOutcome === 'sellable'],
    ['Price', 'set price for {code}', true],
    ['→Mag', 'transfer {code} to the magazine', true],
    ['Assign', 'assign {code} to the magazine', true],
    ['Delete', 'delete {code}', live],
  ];
  return items.filter(([, , shown]) => shown).map(([key, title]) => ({ key, title }));
}
