// Price-group numerals and numbers read from the texts that price rows,
// catalogs and forms carry.

const ROMAN = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII'];
const ORDINALS = ['first', 'second', 'third', 'fourth', 'fifth', 'sixth', 'seventh'];

const without_group_word = (text) => String(text ?? '').trim().replace(/^group\s+/i, '');

// The Roman numeral a price-group text starts with, or null.
export function parse_price_group(text) {
  const run = /^[ivx]+/i.exec(without_group_word(text));
  return run ? run[0].toUpperCase() : null;
}

// A price-group text as its Roman numeral: "3", "group 3", "third" and
// "III" all give "III"; a text without one stays as it is, trimmed.
export function normalize_price_group(text) {
  const word = without_group_word(text).toLowerCase();
  if (/^[1-7]$/.test(word)) return ROMAN[Number(word) - 1];
  const ordinal = ORDINALS.indexOf(word);
  if (ordinal !== -1) return ROMAN[ordinal];
  return parse_price_group(text) ?? String(text ?? '').trim();
}

// A finite number from a number or from the decimal number a text starts
// with ("12.5 cm" gives 12.5); null otherwise.
export function parse_number(value) {
  let number = null;
  if (typeof value === 'number') number = value;
  else if (typeof value === 'string') number = Number.parseFloat(value);
  return typeof number === 'number' && Number.isFinite(number) ? number : null;
}
