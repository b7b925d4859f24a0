// The interface store's merge of a 100-upsert delta into 50,000 products,
// against a bare Map-index replace and sort of the same rows. Prints
// `store_delta_ratio <store time / bare time> x` (goal ≤ 1.3).
// Run: node bench/ui_store.mjs
import { merge_delta } from '../desktop/src/model_collections.js';

const ROWS = 50_000;
const UPSERTS = 100;
const DELTAS = 40;
const ROUNDS = 9;

// A small deterministic generator, so both sides see the same rows.
let seed = 42;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const code = () => `C-${Math.floor(random() * 1e6).toString().padStart(6, '0')}`;
const product = (i) => ({
  productId: `p-${i.toString().padStart(6, '0')}`, code: code(), name: `Диван ${i}`, qty: i % 17,
  price: 100 + (i % 900), currency: 'EUR', images: [], deleted: false,
});

const by_code = (a, b) => (a.code < b.code ? -1 : a.code > b.code ? 1
  : a.productId < b.productId ? -1 : a.productId > b.productId ? 1 : 0);
const start = Array.from({ length: ROWS }, (_, i) => product(i)).sort(by_code);

// Each delta replaces half its rows (with new codes) and adds the other half.
let next_id = ROWS;
const deltas = Array.from({ length: DELTAS }, () => ({
  upserts: Array.from({ length: UPSERTS }, (_, j) => (j % 2 === 0
    ? { ...product(Math.floor(random() * ROWS)) }
    : product(next_id++))),
}));

function bare(rows, { upserts }) {
  const index = new Map();
  for (let i = 0; i < rows.length; i++) index.set(rows[i].productId, i);
  const merged = rows.slice();
  for (const row of upserts) {
    const at = index.get(row.productId);
    if (at === undefined) {
      index.set(row.productId, merged.length);
      merged.push(row);
    } else {
      merged[at] = row;
    }
  }
  return merged.sort(by_code);
}

const store = (rows, delta) => merge_delta({ products: rows }, 'products', delta);

function run(merge) {
  let rows = start;
  const t0 = process.hrtime.bigint();
  for (const delta of deltas) rows = merge(rows, delta);
  const elapsed = Number(process.hrtime.bigint() - t0);
  if (rows.length !== start.length + (DELTAS * UPSERTS) / 2) throw new Error('lost rows');
  return elapsed;
}

// Alternate the two so that neither gets the warmer machine; keep the best round.
let best_store = Infinity;
let best_bare = Infinity;
for (let round = 0; round < ROUNDS; round++) {
  best_bare = Math.min(best_bare, run(bare));
  best_store = Math.min(best_store, run(store));
}
console.log(`store_delta_ratio ${(best_store / best_bare).toFixed(3)} x`);
