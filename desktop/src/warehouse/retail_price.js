// The retail price of a model in a fabric: the producer's purchase price in
// leva, through promotion, surcharge, transport, the fixed doubling, markup and
// VAT, to euro rounded to the cent. Pure: reads only its arguments.
import { parse_number } from './price_text.js';

// Leva per euro (the fixed peg).
export const LEVA_PER_EURO = 1.95583;

// The doubling every purchase price goes through before markup.
const DOUBLING = 2;

const present = (value) => value !== null && value !== undefined;

// A number read from a number or a decimal text; null when unreadable.
const read = (value) => parse_number(value) ?? null;

// A value that is readable and not zero; null otherwise.
function given(value) {
  const number = read(value);
  return number === null || number === 0 ? null : number;
}

// Rounds to the cent, halves up.
const cents = (amount) => Math.round(amount * 100) / 100;

// The price profile of a product under the tenant's price configuration: each
// field from the product when it has one, else from the configuration; the
// VAT rate from the configuration alone. Either argument may be absent.
export function merge_price_profile(product, config) {
  const pick = (field) => {
    if (present(product?.[field])) return product[field];
    if (present(config?.[field])) return config[field];
    return null;
  };
  return {
    transportMode: pick('transportMode'),
    transportValue: pick('transportValue'),
    markupPct: pick('markupPct'),
    vatPct: present(config?.vatPct) ? config.vatPct : null,
    promoPct: pick('promoPct'),
  };
}

// The retail price in euro of a price row (`price`, `promoPrice`,
// `surchargePct`) under a price profile; 0 when the row has no usable price.
export function retail_price_eur(row, profile) {
  const promo_price = read(row?.promoPrice);
  let base = promo_price ?? read(row?.price);
  if (base === null || !(base > 0)) return 0;

  const promo_pct = given(profile?.promoPct);
  if (promo_price === null && promo_pct !== null) base *= 1 - promo_pct / 100;
  const surcharge = given(row?.surchargePct);
  if (surcharge !== null) base *= 1 + surcharge / 100;

  const t = read(profile?.transportValue) ?? 0;
  const transport = t === 0 ? 0 : profile?.transportMode === 'percent' ? (base * t) / 100 : t;
  const doubled = (base + transport) * DOUBLING;
  const markup_pct = given(profile?.markupPct);
  const markup = markup_pct === null ? 0 : (doubled * markup_pct) / 100;
  const vat_pct = given(profile?.vatPct);
  const vat = vat_pct === null ? 0 : ((doubled + markup) * vat_pct) / 100;

  const leva = cents(doubled + markup + vat);
  return cents(leva / LEVA_PER_EURO);
}
