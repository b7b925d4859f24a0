// Bulgarian text rules the catalogue pages share: collation for sorted
// lists and lower-casing for searches and name matches.

const collator = new Intl.Collator('bg');

// Compares two texts in Bulgarian collation.
export function bg_compare(a, b) {
  return collator.compare(String(a ?? ''), String(b ?? ''));
}

// The text trimmed and lower-cased with Bulgarian rules.
export function bg_key(text) {
  return String(text ?? '').trim().toLocaleLowerCase('bg');
}
