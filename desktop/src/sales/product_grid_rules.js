// Which products the order dialog's grid shows for a search text, in which
// order. Pure. The candidates of a products list, with their lower-cased name
// and code, are kept while that list lives (the store never changes a list it
// handed out), so typing on does not lower-case 50,000 names again.
const NONE = Object.freeze([]);
const prepared = new WeakMap();

function candidates_of(products) {
  let entries = prepared.get(products);
  if (!entries) {
    entries = [];
    for (const p of products) {
      if (p && !p.deleted) {
        entries.push({ product: p, name: String(p.name ?? '').toLowerCase(), code: String(p.code ?? '').toLowerCase() });
      }
    }
    prepared.set(products, entries);
  }
  return entries;
}

// The shortest query that searches.
export const MIN_QUERY = 3;

// {candidates, matches}: how many products are not deleted, and those whose
// name or code contains the query (trimmed, lower-cased), sorted by name with
// the collator; matches is null while the query is too short to search.
export function grid_products(products, search, collator) {
  const entries = candidates_of(Array.isArray(products) ? products : NONE);
  const query = String(search ?? '').trim().toLowerCase();
  if (query.length < MIN_QUERY) return { candidates: entries.length, matches: null };
  const matches = [];
  for (const entry of entries) {
    if (entry.name.includes(query) || entry.code.includes(query)) matches.push(entry.product);
  }
  const compare = collator.compare;
  matches.sort((a, b) => compare(String(a.name ?? ''), String(b.name ?? '')));
  return { candidates: entries.length, matches };
}
