// The customers page's grouping of 50,000 orders of 5,000 e-mail addresses,
// against a bare Map grouping with the same sorts. Prints
// `customers_ratio <grouping time / bare time> x` (goal ≤ 2).
// Run: node bench/customers.mjs
import { group_customers, latest_update_first } from '../desktop/src/sales/customers.js';

const ORDERS = 50_000;
const EMAILS = 5_000;
const ROUNDS = 9;

// Deterministic spreads of times and amounts, so every run sees the same orders.
const time = (i) => new Date(Date.UTC(2026, 0, 1) + ((i * 104_729) % 30_000_000) * 1000).toISOString();
const STATUSES = ['created', 'confirmed', 'cancelled', 'completed'];
const orders = Array.from({ length: ORDERS }, (_, i) => {
  const n = (i * 7919) % EMAILS;
  const createdAt = time(i);
  return {
    orderId: `o-${i}`,
    customerEmail: i % 3 === 0 ? ` Client${n}@Example.bg ` : `client${n}@example.bg`,
    amount: ((i * 7_907) % 500_000) / 100,
    currency: i % 5 === 0 ? 'BGN' : 'EUR',
    status: STATUSES[i % 4],
    source: i % 7 === 0 ? 'webshop' : 'counter',
    createdAt,
    updatedAt: createdAt,
  };
});

const collator = new Intl.Collator();
function bare(list) {
  const groups = new Map();
  for (const order of list) {
    const key = order.customerEmail.trim().toLowerCase();
    const group = groups.get(key);
    if (group) group.push(order);
    else groups.set(key, [order]);
  }
  const customers = [...groups].map(([email, group]) => {
    group.sort(latest_update_first);
    return { email, orders: group, lastAt: group[0].updatedAt };
  });
  return customers.sort((a, b) => collator.compare(b.lastAt, a.lastAt));
}

function run(group) {
  // Each run sorts fresh lists, as the page does from a new model.
  const input = orders.slice();
  const t0 = process.hrtime.bigint();
  const customers = group(input);
  const elapsed = Number(process.hrtime.bigint() - t0);
  if (customers.length !== EMAILS) throw new Error(`${customers.length} customers`);
  return elapsed;
}

let best_group = Infinity;
let best_bare = Infinity;
for (let round = 0; round < ROUNDS; round++) {
  best_bare = Math.min(best_bare, run(bare));
  best_group = Math.min(best_group, run(group_customers));
}
console.log(`customers_ratio ${(best_group / best_bare).toFixed(3)} x`);
