// Which products the order dialog's grid shows for a search text, in which
// order. Pure; the lower-cased texts of a product row are kept while the row
// lives, so typing on does not lower-case 50,000 names again.
const NONE = Object.freeze([]);
const lowered = new WeakMap();

function texts_of(product) {
  let texts = lowered.get(product);
  if (!texts) {
    texts = { name: String(product.name ?? '').toLowerCase(), code: String(product.code ?? '').toLowerCase() };
    lowered.set(product, texts);
  }
  return texts;
}

// The shortest query that searches.
export const MIN_QUERY = 3;

// {candidates, matches}: the products that are not deleted, and those whose
// name or code contains the query (trimmed, lower-cased), sorted by name with
// the collator; matches is null while the query is too short to search.
export function grid_products(products, search, collator) {
  const query = String(search ?? '').trim().toLowerCase();
  const candidates = (Array.isArray(products) ? products : NONE).filter((p) => p && !p.deleted);
  if (query.length < MIN_QUERY) return { candidates, matches: null };
  const matches = candidates.filter((p) => {
    const texts = texts_of(p);
    return texts.name.includes(query) || texts.code.includes(query);
  });
  const compare = collator.compare;
  matches.sort((a, b) => compare(String(a.name ?? ''), String(b.name ?? '')));
  return { candidates, matches };
}
