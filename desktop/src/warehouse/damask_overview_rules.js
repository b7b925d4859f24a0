// What the damask overview shows, computed from the fabric price ranges
// (firm id → fabric id → {group, minPrice, maxPrice, promo}) without a page:
// the catalogue's health, the firms' counts per price group and each firm's
// price-group ladder.
import { normalize_price_group } from './price_text.js';
import { fabric_number_count, fabric_numbers_of } from './fabric_prices.js';

// The price groups in the order the overview lists them; other labels follow
// in the order they are first met.
export const GROUP_ORDER = Object.freeze(['I', 'II', 'III', 'IV', 'V', 'VI', 'VII']);

// The label of an entry without a price group.
export const NO_GROUP = '—';

// The group label of a price entry.
export function group_label(info) {
  const group = String(info?.group ?? '').trim();
  return group === '' ? NO_GROUP : normalize_price_group(group);
}

const en_us = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 });
const euro = (n) => `€${en_us.format(n)}`;
const present = (n) => n !== null && n !== undefined && Number.isFinite(Number(n));

// A price range in euro: "—" without a minimum, one amount when both ends
// are equal (a missing maximum counts as the minimum), else both joined by
// an en dash.
export function format_price_range(min, max) {
  if (!present(min)) return '—';
  const low = Number(min);
  const high = present(max) ? Number(max) : low;
  return low === high ? euro(low) : `${euro(low)}–${euro(high)}`;
}

function ordered_labels(seen) {
  const known = GROUP_ORDER.filter((label) => seen.has(label));
  const others = [...seen].filter((label) => !GROUP_ORDER.includes(label));
  return [...known, ...others];
}

// The fabric numbers of each firm's entries, in the ranges' order, and how
// many numbers there are: those the ranges were built with, else numbers
// given here by fabric id (ranges made elsewhere).
function numbered_entries(ranges) {
  const numbers = [];
  for (const fabrics of ranges.values()) {
    const given = fabric_numbers_of(fabrics);
    if (given === undefined || given.length !== fabrics.size) return numbered_here(ranges);
    numbers.push(given);
  }
  return { numbers, size: fabric_number_count() };
}

function numbered_here(ranges) {
  const index = new Map();
  const number = (id) => {
    let n = index.get(id);
    if (n === undefined) {
      n = index.size;
      index.set(id, n);
    }
    return n;
  };
  const numbers = [...ranges.values()].map((fabrics) => Int32Array.from(fabrics.keys(), number));
  return { numbers, size: index.size };
}

const price = (value) => (typeof value === 'number' ? value : value == null || value === '' ? NaN : Number(value));

// The overview of the ranges:
//   firms       the firm ids, in the ranges' order
//   shared      the fabric ids listed under more than one firm, first-met order
//   groupless   the {firmId, fabricId} entries with an empty group, map order
//   labels      every label met, in group order
//   ladders     firm id → [{label, count, min, max}] in group order (min and
//               max null when no fabric of the group has a price)
//   counts      firm id → label → number of the firm's fabrics with that label
// The fabrics of one ladder group are listed by group_fabrics.
export function damask_overview(ranges) {
  const firms = [...ranges.keys()];
  const { numbers, size } = numbered_entries(ranges);
  // Per fabric number: 0 not met yet, 1 under one firm, 2 under several.
  const listed = new Uint8Array(size);
  const met = [];
  const met_numbers = [];
  const groupless = [];
  const seen = new Set();
  const ladders = new Map();
  const counts = new Map();
  // Producers write few distinct group texts: each firm's entries are counted
  // by their raw text first, and each text is labelled once.
  const labels_of = new Map();
  const label_of = (raw) => {
    let label = labels_of.get(raw);
    if (label === undefined) {
      label = group_label({ group: raw });
      labels_of.set(raw, label);
    }
    return label;
  };
  let firm_index = 0;
  for (const [firm_id, fabrics] of ranges) {
    const by_text = new Map();
    const firm_numbers = numbers[firm_index++];
    let entry = 0;
    fabrics.forEach((info, fabric_id) => {
      const number = firm_numbers[entry++];
      const firms_before = listed[number];
      if (firms_before === 0) {
        listed[number] = 1;
        met.push(fabric_id);
        met_numbers.push(number);
      } else if (firms_before === 1) {
        listed[number] = 2;
      }
      const raw = info?.group ?? '';
      let bucket = by_text.get(raw);
      if (bucket === undefined) {
        bucket = { label: label_of(raw), count: 0, min: Infinity, max: -Infinity };
        by_text.set(raw, bucket);
      }
      bucket.count += 1;
      const low = price(info?.minPrice);
      const high = price(info?.maxPrice);
      if (low < bucket.min) bucket.min = low;
      if (high > bucket.max) bucket.max = high;
      if (bucket.label === NO_GROUP) groupless.push({ firmId: firm_id, fabricId: fabric_id });
    });
    const groups = new Map();
    for (const bucket of by_text.values()) {
      const group = groups.get(bucket.label);
      if (!group) {
        groups.set(bucket.label, { ...bucket });
        seen.add(bucket.label);
        continue;
      }
      group.count += bucket.count;
      group.min = Math.min(group.min, bucket.min);
      group.max = Math.max(group.max, bucket.max);
    }
    for (const group of groups.values()) {
      if (group.min === Infinity) group.min = null;
      if (group.max === -Infinity) group.max = null;
    }
    ladders.set(firm_id, ordered_labels(new Set(groups.keys())).map((label) => groups.get(label)));
    counts.set(firm_id, new Map([...groups].map(([label, group]) => [label, group.count])));
  }
  const shared = [];
  for (let i = 0; i < met.length; i++) if (listed[met_numbers[i]] === 2) shared.push(met[i]);
  return { firms, shared, groupless, labels: ordered_labels(seen), ladders, counts };
}

// The fabrics of a firm that carry the label, as [fabric id, price info] in
// the ranges' order.
export function group_fabrics(ranges, firm_id, label) {
  const fabrics = ranges.get(firm_id);
  if (!fabrics) return [];
  return [...fabrics].filter(([, info]) => group_label(info) === label);
}
