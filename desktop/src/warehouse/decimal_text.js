// Numbers typed into the catalogue forms: plain decimals only, read without
// the locale ("1e3", "0x10" and "12 cm" are not numbers here).

const DECIMAL = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$/;

// The number a trimmed text denotes, or null when it is none.
export function read_decimal(text) {
  const trimmed = String(text ?? '').trim();
  return DECIMAL.test(trimmed) ? Number(trimmed) : null;
}

// Whether a value is a number of at least 0.
export function is_non_negative(value) {
  return typeof value === 'number' && value >= 0;
}

// A price typed with a decimal comma or point ("12,50"), trimmed, its first
// "," read as "."; answers {price} (undefined for an empty text) or {error}
// when it is no number from 0 to `high`.
export function read_price_text(text, high, error) {
  const trimmed = String(text ?? '').trim().replace(',', '.');
  if (trimmed === '') return { price: undefined };
  const price = read_decimal(trimmed);
  if (price === null || !(price >= 0 && price <= high)) return { error };
  return { price };
}
