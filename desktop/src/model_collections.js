// The model's 24 collections: their row keys, their list orders, the page
// areas each one redraws, and the rules that merge a row delta into one.
// Pure: no state, no page.

// ---- list orders ------------------------------------------------------------

// Texts by code point (the backend's UTF-8 byte order), no locale collation.
export function compare_text(a, b) {
  const x = typeof a === 'string' ? a : a == null ? '' : String(a);
  const y = typeof b === 'string' ? b : b == null ? '' : String(b);
  if (x === y) return 0;
  const n = x.length < y.length ? x.length : y.length;
  for (let i = 0; i < n; i++) {
    let cx = x.charCodeAt(i);
    let cy = y.charCodeAt(i);
    if (cx === cy) continue;
    // Surrogates stand for code points above U+FFFF: they sort after U+E000–U+FFFF.
    if (cx >= 0xd800 && cy >= 0xd800) {
      cx = cx >= 0xe000 ? cx - 0x800 : cx + 0x2000;
      cy = cy >= 0xe000 ? cy - 0x800 : cy + 0x2000;
    }
    return cx < cy ? -1 : 1;
  }
  return x.length < y.length ? -1 : 1;
}

function compare_number(a, b) {
  const x = typeof a === 'number' ? a : Number(a ?? 0);
  const y = typeof b === 'number' ? b : Number(b ?? 0);
  return x < y ? -1 : x > y ? 1 : 0;
}

// A comparison of rows by one or two fields: [field, 'text' | 'number', descending?].
function by(...fields) {
  const steps = fields.map(([field, kind, descending]) => {
    const compare = kind === 'number' ? compare_number : compare_text;
    return descending ? (a, b) => compare(b[field], a[field]) : (a, b) => compare(a[field], b[field]);
  });
  if (steps.length === 1) return steps[0];
  const [first, second] = steps;
  return (a, b) => first(a, b) || second(a, b);
}

const T = 'text';
const N = 'number';
const DESC = true;

// ---- the collections ----------------------------------------------------------

const field_key = (field) => (row) => {
  const value = row?.[field];
  return typeof value === 'string' ? value : String(value);
};
const firm_fabric_key = (row) => `${row?.firmId}:${row?.fabricId}`;

// In index order (the position in `revisions`): name, row key, list order.
// `reportStock` and `priceConfig` have rules of their own.
export const COLLECTIONS = Object.freeze([
  { name: 'orders', key: field_key('orderId'), order: by(['createdAt', T, DESC], ['orderId', T, DESC]) },
  { name: 'users', key: field_key('userId'), order: by(['email', T], ['userId', T]) },
  { name: 'tenants', key: field_key('tenantId'), order: by(['name', T], ['tenantId', T]) },
  { name: 'products', key: field_key('productId'), order: by(['code', T], ['productId', T]) },
  { name: 'fabrics', key: field_key('fabricId'), order: by(['name', T], ['fabricId', T]) },
  { name: 'fabricVariants', key: field_key('variantId'), order: by(['exactColor', T], ['variantId', T]) },
  { name: 'models', key: field_key('modelId'), order: by(['name', T], ['modelId', T]) },
  { name: 'firms', key: field_key('firmId'), order: by(['name', T]) },
  { name: 'companyCatalogs', key: field_key('firmId'), order: by(['seq', N], ['firmId', T]) },
  { name: 'fabricGroupImports', key: field_key('importId'), order: by(['startedAt', T, DESC], ['importId', T]) },
  { name: 'categories', key: field_key('categoryId'), order: by(['name', T]) },
  { name: 'priceImports', key: field_key('importId'), order: by(['importId', T]) },
  { name: 'transfers', key: field_key('transferId'), order: by(['transferId', T, DESC]) },
  { name: 'reportSales', key: field_key('orderId'), order: by(['tenant', T], ['amount', N, DESC]) },
  { name: 'reportStock' },
  { name: 'modelFabrics', key: field_key('modelId'), order: by(['modelId', T]) },
  { name: 'priceConfig' },
  { name: 'producerFabricPrices', key: firm_fabric_key, order: by(['firmId', T], ['fabricId', T]) },
  { name: 'movements', key: field_key('movementId'), order: by(['at', T, DESC], ['movementId', T, DESC]) },
  { name: 'discountCodes', key: field_key('codeId'), order: by(['code', T], ['codeId', T]) },
  { name: 'deals', key: field_key('dealId') },
  { name: 'documents', key: field_key('documentId') },
  { name: 'compositions', key: field_key('productId') },
  { name: 'firmProfiles', key: field_key('firmId'), order: by(['firmId', T]) },
]);

export const COLLECTION_INDEX = new Map(COLLECTIONS.map((c, i) => [c.name, i]));

// ---- redraw routing -------------------------------------------------------------

export const AREAS = Object.freeze([
  'orders', 'customers', 'accounts', 'tenants', 'warehouse', 'pricing', 'catalog', 'damask', 'product-grid',
]);

const fabric_areas = ['warehouse', 'catalog', 'damask'];
const price_areas = ['warehouse', 'pricing', 'catalog', 'damask', 'product-grid'];
const stock_areas = ['warehouse'];

export const ROUTES = Object.freeze({
  orders: ['orders', 'customers'],
  deals: ['orders'],
  documents: ['orders'],
  users: ['accounts', 'tenants'],
  tenants: ['tenants'],
  products: ['warehouse', 'pricing', 'catalog', 'product-grid'],
  fabrics: fabric_areas,
  fabricVariants: fabric_areas,
  modelFabrics: fabric_areas,
  producerFabricPrices: fabric_areas,
  companyCatalogs: fabric_areas,
  models: ['warehouse', 'catalog', 'product-grid', 'pricing', 'damask'],
  firms: ['pricing', 'catalog', 'warehouse', 'damask'],
  fabricGroupImports: ['damask'],
  categories: ['warehouse', 'catalog', 'pricing'],
  priceImports: ['pricing', 'damask'],
  transfers: stock_areas,
  movements: stock_areas,
  reportSales: stock_areas,
  reportStock: stock_areas,
  discountCodes: stock_areas,
  priceConfig: price_areas,
  firmProfiles: price_areas,
  compositions: ['warehouse', 'catalog', 'pricing', 'product-grid'],
});

// The areas to redraw for these changed collections, each once, in the order
// the table names them.
export function areas_of(names) {
  const areas = new Set();
  for (const name of names) for (const area of ROUTES[name] ?? []) areas.add(area);
  return areas;
}

// ---- merging row deltas ------------------------------------------------------------

// The key index of a list (key → position), made on first use and kept while
// the list lives; lists are never changed once handed out, so it stays true.
const key_indexes = new WeakMap();

function key_index(rows, key) {
  let index = key_indexes.get(rows);
  if (!index) {
    index = new Map();
    for (let i = 0; i < rows.length; i++) index.set(key(rows[i]), i);
    key_indexes.set(rows, index);
  }
  return index;
}

function merge_report_stock(stock, { upserts = [], deletes = [] }) {
  const merged = { ...(stock ?? {}) };
  for (const key of deletes) delete merged[key];
  for (const { key, qty } of upserts) merged[key] = qty;
  return merged;
}

// Deletes first, then each upsert replaces its row in place or is appended;
// the list is sorted again only when rows came in.
function merge_rows(rows, collection, { upserts = [], deletes = [] }) {
  const { key, order } = collection;
  const current = Array.isArray(rows) ? rows : [];
  let merged = current;
  if (deletes.length) {
    const gone = new Set(deletes.map(String));
    merged = current.filter((row) => !gone.has(key(row)));
  }
  if (!upserts.length) return merged;
  // Positions of the rows present: the kept index of the current list while
  // nothing was deleted, else a fresh one of the remaining rows.
  const index = merged === current ? key_index(current, key) : key_index(merged, key);
  merged = merged.slice();
  const appended = new Map();
  for (const row of upserts) {
    const k = key(row);
    const at = index.get(k) ?? appended.get(k);
    if (at === undefined) {
      appended.set(k, merged.length);
      merged.push(row);
    } else {
      merged[at] = row;
    }
  }
  if (order) merged.sort(order);
  return merged;
}

// The collection `name` of the model with the row delta merged in; undefined
// for a name the store does not know.
export function merge_delta(model, name, delta) {
  const at = COLLECTION_INDEX.get(name);
  if (at === undefined) return undefined;
  const rows = model?.[name];
  if (name === 'reportStock') return merge_report_stock(rows, delta ?? {});
  if (name === 'priceConfig') return delta?.upserts?.[0] ?? null;
  return merge_rows(rows, COLLECTIONS[at], delta ?? {});
}
