// The fabric price ranges over 200 models of 500 fabric rows each and 5,000
// producer fabric prices, against one bare pass over the same rows reading
// each price. Each round hands the ranges fresh collection objects holding the
// same model fabrics entries, as a delta of one model's fabrics leaves them
// (the entries' rows are read once per entry object). Prints
// `fabric_price_ranges_ratio <ranges time / bare time> x` (goal ≤ 3), and
// `fabric_price_ranges_cold_ratio` for entries never seen before.
// Run: node bench/fabric_lookups.mjs
import { fabric_price_ranges } from '../desktop/src/warehouse/fabric_prices.js';
import { parse_number } from '../desktop/src/warehouse/price_text.js';

const MODELS = 200;
const ROWS = 500;
const FIRMS = 10;
const FABRICS = 500;
const ROUNDS = 25;
const COLD_ROUNDS = 7;

// A small deterministic generator, so every run sees the same rows.
let seed = 7;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const GROUPS = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII'];
const firm = (i) => `firm-${i % FIRMS}`;
const fabric = (i) => `fabric-${String(i).padStart(4, '0')}`;

const models = Array.from({ length: MODELS }, (_, i) => ({ modelId: `model-${i}`, firmId: firm(i) }));
const modelFabrics = models.map((m) => ({
  modelId: m.modelId,
  rows: Array.from({ length: ROWS }, (_, j) => ({
    fabricId: fabric(j),
    group: GROUPS[j % GROUPS.length],
    // Prices arrive as numbers and as texts; some rows have none.
    price: j % 10 === 9 ? null : j % 2 ? String(100 + Math.floor(random() * 900)) : 100 + Math.floor(random() * 900),
    promoPrice: j % 13 === 0 ? 80 : null,
    surchargePct: null,
  })),
}));
const producerFabricPrices = Array.from({ length: FIRMS * FABRICS }, (_, i) => ({
  firmId: firm(i), fabricId: fabric(Math.floor(i / FIRMS)), group: GROUPS[i % GROUPS.length],
  priceEur: i % 3 === 0 ? String(50 + (i % 200)) : null,
}));

const fresh = (entries) => ({
  models: models.slice(), products: [], producerFabricPrices: producerFabricPrices.slice(), modelFabrics: entries,
});

function bare(model) {
  let sum = 0;
  for (const entry of model.modelFabrics) {
    for (const row of entry.rows) sum += parse_number(row.price) ?? 0;
  }
  for (const row of model.producerFabricPrices) sum += parse_number(row.priceEur) ?? 0;
  return sum;
}

function ranges(model) {
  if (fabric_price_ranges(model).size !== FIRMS) throw new Error('lost firms');
}

function time(run, model) {
  const t0 = process.hrtime.bigint();
  run(model);
  return Number(process.hrtime.bigint() - t0);
}

// Alternate the two so that neither gets the warmer machine; keep the best round.
function best_ratio(rounds, entries) {
  let best_bare = Infinity;
  let best_ranges = Infinity;
  for (let i = 0; i < rounds; i++) {
    best_bare = Math.min(best_bare, time(bare, fresh(entries())));
    best_ranges = Math.min(best_ranges, time(ranges, fresh(entries())));
  }
  return (best_ranges / best_bare).toFixed(2);
}

console.log(`fabric_price_ranges_ratio ${best_ratio(ROUNDS, () => modelFabrics.slice())} x`);
console.log(`fabric_price_ranges_cold_ratio ${best_ratio(COLD_ROUNDS, () => structuredClone(modelFabrics))} x`);
