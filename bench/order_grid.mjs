// The order dialog's product grid: choosing and ordering the matches of a
// search over 50,000 products as an operator types, against a bare filter
// and sort with one Intl.Collator over the same rows. Prints
// `product_grid_ratio <grid time / bare time> x` (goal ≤ 1.5).
// Run: node bench/order_grid.mjs
import { grid_products } from '../desktop/src/sales/product_grid_rules.js';

const ROWS = 50_000;
const ROUNDS = 7;
const QUERIES = ['диван', 'диван 1', 'диван 12', 'див', 'hdk', 'hdk-0', 'ъгъл', 'ъгъл 4', 'zzz'];

let seed = 7;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const WORDS = ['Диван', 'Ъгъл', 'Табуретка', 'Спалня', 'Фотьойл', 'Маса'];
const products = Array.from({ length: ROWS }, (_, i) => ({
  productId: `p-${i}`,
  code: `HDK-${Math.floor(random() * 1e6).toString().padStart(6, '0')}`,
  name: `${WORDS[i % WORDS.length]} ${Math.floor(random() * 1e5)}`,
  deleted: i % 50 === 0,
  price: 100,
  currency: 'EUR',
}));

const collator = new Intl.Collator('bg');

function bare(rows, search) {
  const query = search.trim().toLowerCase();
  return rows.filter((p) => !p.deleted && (p.name.toLowerCase().includes(query) || p.code.toLowerCase().includes(query)))
    .sort((a, b) => collator.compare(a.name, b.name));
}

const grid = (rows, search) => grid_products(rows, search, collator).matches;

function run(select) {
  let found = 0;
  const t0 = process.hrtime.bigint();
  for (const query of QUERIES) found += select(products, query).length;
  const elapsed = Number(process.hrtime.bigint() - t0);
  return { elapsed, found };
}

let best_grid = Infinity;
let best_bare = Infinity;
for (let round = 0; round < ROUNDS; round++) {
  const b = run(bare);
  const g = run(grid);
  if (b.found !== g.found) throw new Error(`the grid found ${g.found} products, the bare filter ${b.found}`);
  best_bare = Math.min(best_bare, b.elapsed);
  best_grid = Math.min(best_grid, g.elapsed);
}
console.log(`product_grid_ratio ${(best_grid / best_bare).toFixed(3)} x`);
