// The fabrics page draws its price cells from `fabric_price_ranges`, kept
// while the collections it reads stay the same objects: a delta of another
// collection, such as orders, must not recompute it.
import { beforeEach, describe, expect, it } from 'vitest';
import { load_index } from '../page.js';
import { COLLECTIONS } from '../../src/model_collections.js';
import { current_model, on_snapshot_event, reset_store, seed_model } from '../../src/ui_store.js';
import { fabric_price_ranges } from '../../src/warehouse/fabric_prices.js';

const NAMES = COLLECTIONS.map((c) => c.name);
const revisions = (at = {}) => NAMES.map((name) => at[name] ?? 1);

function projection() {
  const base = Object.fromEntries(NAMES.map((name) => [name, []]));
  return {
    ...base,
    reportStock: {},
    priceConfig: null,
    models: [{ modelId: 'm1', name: 'Верона', firmId: 'f1' }],
    modelFabrics: [{ modelId: 'm1', rows: [{ fabricId: 'fa', group: 'II', price: '120.00' }] }],
    producerFabricPrices: [{ firmId: 'f1', fabricId: 'fa', group: 'II', priceEur: null }],
    revisions: revisions(),
    highestSeq: 40,
    appliedEvents: 12,
  };
}

function delta(emitId, rowDeltas) {
  return {
    full: false, collections: {}, rowDeltas,
    revisions: revisions(Object.fromEntries(Object.keys(rowDeltas).map((n) => [n, emitId]))),
    highestSeq: 41, appliedEvents: 13, emitId,
  };
}

describe('fabric price ranges across deltas', () => {
  beforeEach(() => {
    load_index();
    reset_store();
    seed_model({ connection: { state: 'connected' }, hydrated: true, projection: projection(), emitId: 1 });
  });

  it('an orders delta keeps the ranges; a producer price delta makes new ones', () => {
    const first = fabric_price_ranges(current_model());
    expect(first.get('f1').get('fa')).toMatchObject({ group: 'II', minPrice: 120, maxPrice: 120 });
    on_snapshot_event(delta(2, { orders: { upserts: [{ orderId: 'o-1', createdAt: '2026-12-22T03:00:00Z' }] } }));
    expect(current_model().orders).toHaveLength(1);
    expect(fabric_price_ranges(current_model())).toBe(first);
    on_snapshot_event(delta(3, { producerFabricPrices: { upserts: [{ firmId: 'f1', fabricId: 'fa', group: 'II', priceEur: '99.00' }] } }));
    const next = fabric_price_ranges(current_model());
    expect(next).not.toBe(first);
    expect(next.get('f1').get('fa')).toMatchObject({ minPrice: 99, maxPrice: 99 });
  });
});
