// The interface's one copy of the backend's model. Seeded at start-up,
// replaced by full snapshots, patched by deltas in emit-id order, reloaded
// whole after a gap. A model handed out never changes: every change makes a
// new model object in which changed collections are new lists and unchanged
// ones keep their identity.
import { loadSnapshot } from './ui_api.js';
import { redraw_areas, models_whole } from './page_registry.js';
import { render_status_counts, set_feed_resync } from './ui_shell.js';

// ---- list orders ------------------------------------------------------------

// Texts by code point (the backend's UTF-8 byte order), no locale collation.
export function compare_text(a, b) {
  const x = a == null ? '' : String(a);
  const y = b == null ? '' : String(b);
  if (x === y) return 0;
  const n = Math.min(x.length, y.length);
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

// A comparison of rows by fields: [field, 'text' | 'number', descending?].
function by(...fields) {
  return (a, b) => {
    for (const [field, kind, descending] of fields) {
      const c = kind === 'number' ? compare_number(a[field], b[field]) : compare_text(a[field], b[field]);
      if (c !== 0) return descending ? -c : c;
    }
    return 0;
  };
}

const T = 'text';
const N = 'number';
const DESC = true;

// ---- the collections ----------------------------------------------------------

const field_key = (field) => (row) => String(row?.[field]);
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

const COLLECTION_INDEX = new Map(COLLECTIONS.map((c, i) => [c.name, i]));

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

// ---- the store's state ---------------------------------------------------------------

let model = null;
let last_emit_id = null;
let known_revisions = [];
let reload_in_flight = false;
let reload_wanted = false;

// The current model, or null before the first snapshot.
export function current_model() {
  return model;
}

// The emit id of the last snapshot taken in, or null.
export function last_emit() {
  return last_emit_id;
}

// Empties the store, as at load (tests and a page reload).
export function reset_store() {
  model = null;
  last_emit_id = null;
  known_revisions = [];
  reload_in_flight = false;
  reload_wanted = false;
}

// "apply", "drop" or "resync" for an incoming snapshot event.
export function snapshot_emit_decision(last, incoming, full) {
  if (full) return 'apply';
  if (last === null || last === undefined) return 'resync';
  if (incoming <= last) return 'drop';
  if (incoming === last + 1) return 'apply';
  return 'resync';
}

function model_from(collections, source) {
  const next = {};
  for (const { name } of COLLECTIONS) if (collections && name in collections) next[name] = collections[name];
  next.highestSeq = source.highestSeq;
  next.appliedEvents = source.appliedEvents;
  next.revisions = source.revisions;
  return Object.freeze(next);
}

function take_answer(answer) {
  const projection = answer?.projection ?? null;
  model = projection ? model_from(projection, projection) : null;
  known_revisions = projection?.revisions ?? [];
  last_emit_id = answer?.emitId ?? null;
}

// Seeds the store from the `snapshot` answer at start-up.
export function seed_model(answer) {
  take_answer(answer);
}

function is_stale(names, revisions) {
  return names.every((name) => {
    const at = COLLECTION_INDEX.get(name);
    return at !== undefined && (revisions?.[at] ?? 0) <= (known_revisions[at] ?? 0);
  });
}

// The handler of bus://snapshot.
export function on_snapshot_event(payload) {
  const decision = snapshot_emit_decision(last_emit_id, payload?.emitId, payload?.full === true);
  if (decision === 'drop') return;
  if (decision === 'resync') {
    reload_model();
    return;
  }
  last_emit_id = payload.emitId;
  const collections = payload.collections ?? {};
  const row_deltas = payload.rowDeltas ?? {};
  const changed_whole = Object.keys(collections);
  const changed_rows = Object.keys(row_deltas);
  const changed = [...changed_whole, ...changed_rows];
  if (payload.full) {
    model = model_from(collections, payload);
  } else {
    if (changed.length === 0 || is_stale(changed, payload.revisions)) return;
    if (!model) {
      reload_model();
      return;
    }
    const next = { ...model };
    for (const name of changed_whole) if (COLLECTION_INDEX.has(name)) next[name] = collections[name];
    next.highestSeq = payload.highestSeq;
    next.appliedEvents = payload.appliedEvents;
    next.revisions = payload.revisions;
    for (const name of changed_rows) {
      const merged = merge_delta(next, name, row_deltas[name]);
      if (merged !== undefined) next[name] = merged;
    }
    model = Object.freeze(next);
  }
  known_revisions = payload.revisions ?? [];
  render_status_counts(model);
  redraw_areas(areas_of(changed), model);
  if (changed_whole.includes('models')) models_whole(model);
}

// Reloads the whole model; one reload at a time, later requests collapse into
// one more after it.
export async function reload_model() {
  if (reload_in_flight) {
    reload_wanted = true;
    return;
  }
  reload_in_flight = true;
  set_feed_resync(true);
  try {
    const answer = await loadSnapshot();
    take_answer(answer);
    render_status_counts(model);
    redraw_areas(new Set(AREAS), model);
  } catch {
    // The model stays as it was; the next snapshot event decides again.
  } finally {
    reload_in_flight = false;
    set_feed_resync(false);
    if (reload_wanted) {
      reload_wanted = false;
      reload_model();
    }
  }
}
