// The damask overview's counts, matrix and ladder over 30 firms × 3,000
// fabrics, against a bare pass that counts the same fabric price entries per
// firm and group. Prints `damask_overview_ratio <overview time / bare time> x`
// (goal ≤ 2).
// Run: node bench/damask_overview.mjs
import { fabric_price_ranges } from '../desktop/src/warehouse/fabric_prices.js';
import { damask_overview } from '../desktop/src/warehouse/damask_overview_rules.js';

const FIRMS = 30;
const FABRICS = 3_000;
const ROUNDS = 41;
const GROUPS = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'group 3', '', 'VIII'];

// A small deterministic generator, so every run sees the same model.
let seed = 7;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const uuid = (kind, n) => `${kind}-0000-4000-8000-${String(n).padStart(12, '0')}`;

const producerFabricPrices = [];
for (let f = 0; f < FIRMS; f++) {
  for (let i = 0; i < FABRICS; i++) {
    // Every firm prices every fabric of the catalogue.
    producerFabricPrices.push({
      firmId: uuid('f0000000', f), fabricId: uuid('fab00000', i),
      group: GROUPS[Math.floor(random() * GROUPS.length)],
      priceEur: random() < 0.8 ? (10 + random() * 90).toFixed(2) : null,
    });
  }
}
// The model reaches the interface as JSON, as the bridge hands it over.
const ranges = fabric_price_ranges(JSON.parse(JSON.stringify({ producerFabricPrices })));

function bare(firm_ranges) {
  const counts = new Map();
  for (const [firm, fabrics] of firm_ranges) {
    const groups = new Map();
    for (const info of fabrics.values()) groups.set(info.group, (groups.get(info.group) ?? 0) + 1);
    counts.set(firm, groups);
  }
  return counts;
}

function time(pass) {
  const t0 = process.hrtime.bigint();
  const result = pass(ranges);
  return [Number(process.hrtime.bigint() - t0), result];
}

const entries = [...ranges.values()].reduce((n, fabrics) => n + fabrics.size, 0);
if (entries !== FIRMS * FABRICS) throw new Error(`expected ${FIRMS * FABRICS} entries, got ${entries}`);

const overview_times = [];
const bare_times = [];
for (let round = 0; round < ROUNDS; round++) {
  const [b, counted] = time(bare);
  const [o, overview] = time(damask_overview);
  if (round === 0) {
    const sum = (map) => [...map.values()].reduce((n, groups) => n + [...groups.values()].reduce((a, c) => a + c, 0), 0);
    if (sum(counted) !== sum(overview.counts)) throw new Error('the overview lost entries');
  }
  bare_times.push(b);
  overview_times.push(o);
}
const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`damask_overview_ratio ${(median(overview_times) / median(bare_times)).toFixed(2)} x`);
