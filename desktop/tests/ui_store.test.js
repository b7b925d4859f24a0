import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeEach, describe, expect, it } from 'vitest';
import { install_recording_bridge } from './recording_bridge.js';
import { load_index } from './page.js';
import { clear_pages, register_page } from '../src/page_registry.js';
import { COLLECTIONS, compare_text, merge_delta } from '../src/model_collections.js';
import {
  current_model, last_emit, on_snapshot_event, reload_model, reset_store, seed_model, snapshot_emit_decision,
} from '../src/ui_store.js';

const NAMES = COLLECTIONS.map((c) => c.name);
const GOLDEN = join(dirname(fileURLToPath(import.meta.url)), '../../tests/views/golden');
const revisions = (at = {}) => NAMES.map((name) => at[name] ?? 1);

// A projection with every collection, a few rows in some.
function projection(overrides = {}) {
  const base = Object.fromEntries(NAMES.map((name) => [name, []]));
  base.reportStock = {};
  base.priceConfig = null;
  return {
    ...base,
    orders: [
      { orderId: 'o-2', createdAt: '2024-05-02T10:00:00Z', amount: 20 },
      { orderId: 'o-1', createdAt: '2024-05-01T10:00:00Z', amount: 10 },
    ],
    products: [{ productId: 'p-1', code: 'A-1' }, { productId: 'p-2', code: 'B-1' }],
    deals: [{ dealId: 'd-2' }, { dealId: 'd-1' }],
    reportStock: { 'tenant-alpha:p-1': 4 },
    revisions: revisions(),
    highestSeq: 40,
    appliedEvents: 12,
    ...overrides,
  };
}

function answer(emitId, proj = projection()) {
  return { connection: { state: 'connected' }, hydrated: true, projection: proj, emitId };
}

function delta(emitId, { collections = {}, rowDeltas = {}, bump = [], rev = 2 } = {}) {
  const changed = [...Object.keys(collections), ...Object.keys(rowDeltas), ...bump];
  return {
    full: false,
    collections,
    rowDeltas,
    revisions: revisions(Object.fromEntries(changed.map((n) => [n, rev]))),
    highestSeq: 41,
    appliedEvents: 13,
    emitId,
  };
}

// A page that records which areas were redrawn, and with which model.
function recording_page(areas = ['orders', 'customers', 'accounts', 'tenants', 'warehouse', 'pricing',
  'catalog', 'damask', 'product-grid']) {
  const drawn = [];
  const wholes = [];
  register_page({
    name: 'recorder',
    areas: Object.fromEntries(areas.map((area) => [area, (model) => drawn.push([area, model])])),
    on_models_whole: (model) => wholes.push(model),
  });
  return { drawn, wholes, areas_drawn: () => drawn.map(([area]) => area).sort() };
}

// A bridge whose `snapshot` answers wait until released.
function deferred_snapshots(answers) {
  const pending = [];
  const bridge = install_recording_bridge({
    snapshot: () => new Promise((resolve, reject) => pending.push({ resolve, reject })),
  });
  return {
    bridge,
    reloads: () => bridge.calls.filter((c) => c.command === 'snapshot').length,
    async answer_next(value = answers.shift()) {
      pending.shift().resolve(value);
      await new Promise((r) => setTimeout(r, 0));
    },
    async fail_next() {
      pending.shift().reject('cache error: locked');
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  load_index();
  reset_store();
  clear_pages();
  install_recording_bridge({ snapshot: answer(1) });
});

describe('snapshot_emit_decision', () => {
  it.each([
    [7, 8, false, 'apply'],
    [7, 7, false, 'drop'],
    [7, 5, false, 'drop'],
    [7, 10, false, 'resync'],
    [7, 3, true, 'apply'],
    [null, 1, false, 'resync'],
    [null, 9, true, 'apply'],
  ])('last %s, incoming %s, full %s → %s', (last, incoming, full, decision) => {
    expect(snapshot_emit_decision(last, incoming, full)).toBe(decision);
  });
});

describe('on_snapshot_event', () => {
  it('reloads when a delta comes before anything was taken in', async () => {
    const { bridge } = { bridge: install_recording_bridge({ snapshot: answer(5) }) };
    on_snapshot_event(delta(3, { rowDeltas: { products: { upserts: [{ productId: 'p-9', code: 'Z' }] } } }));
    await settle();
    expect(bridge.calls.map((c) => c.command)).toEqual(['snapshot']);
    expect(last_emit()).toBe(5);
    expect(current_model().products.map((p) => p.productId)).toEqual(['p-1', 'p-2']);
  });

  it('follows the emit ids after a seed: apply, drop, resync, full', async () => {
    const bridge = install_recording_bridge({ snapshot: answer(20) });
    seed_model(answer(7));
    const seeded = current_model();

    on_snapshot_event(delta(8, { rowDeltas: { products: { upserts: [{ productId: 'p-3', code: 'C-1' }] } } }));
    const applied = current_model();
    expect(applied).not.toBe(seeded);
    expect(applied.products.map((p) => p.productId)).toEqual(['p-1', 'p-2', 'p-3']);
    expect(last_emit()).toBe(8);

    for (const old of [8, 5]) {
      on_snapshot_event(delta(old, { rowDeltas: { products: { deletes: ['p-1'] } } }));
      expect(current_model()).toBe(applied);
    }
    expect(bridge.calls).toEqual([]);

    on_snapshot_event(delta(10, { rowDeltas: { products: { deletes: ['p-1'] } } }));
    await settle();
    expect(bridge.calls.map((c) => c.command)).toEqual(['snapshot']);
    expect(last_emit()).toBe(20);

    const full = { ...delta(3), full: true, collections: projection({ products: [] }), rowDeltas: undefined };
    on_snapshot_event(full);
    expect(last_emit()).toBe(3);
    expect(current_model().products).toEqual([]);
    expect(current_model().highestSeq).toBe(41);
  });

  it.each([
    ['every collection at its known revision', delta(8, { rowDeltas: { products: { deletes: ['p-1'] } } }), true],
    ['no collection named', delta(8), false],
  ])('changes nothing but the emit id for %s', (_, event, same_revisions) => {
    seed_model(answer(7));
    const seeded = current_model();
    const page = recording_page();
    if (same_revisions) event.revisions = revisions();
    on_snapshot_event(event);
    expect(current_model()).toBe(seeded);
    expect(last_emit()).toBe(8);
    expect(page.drawn).toEqual([]);
  });

  it('reloads a delta that arrives while no model exists', async () => {
    const bridge = install_recording_bridge({ snapshot: answer(30) });
    seed_model({ emitId: 4, projection: null });
    on_snapshot_event(delta(5, { rowDeltas: { products: { deletes: ['p-1'] } } }));
    await settle();
    expect(bridge.calls.map((c) => c.command)).toEqual(['snapshot']);
    expect(current_model().products).toHaveLength(2);
  });

  it('writes the counts into the status bar and redraws each routed area once', () => {
    seed_model(answer(7));
    const page = recording_page(['orders', 'warehouse', 'pricing', 'catalog', 'product-grid', 'damask']);
    on_snapshot_event(delta(8, {
      collections: { models: [{ modelId: 'm-1', name: 'Lina' }] },
      rowDeltas: { products: { upserts: [{ productId: 'p-3', code: 'C' }] }, compositions: { upserts: [] } },
    }));
    expect(document.getElementById('stat-events').textContent).toBe('events applied: 13');
    expect(document.getElementById('stat-seq').textContent).toBe('highest stream seq: 41');
    expect(page.areas_drawn()).toEqual(['catalog', 'damask', 'pricing', 'product-grid', 'warehouse']);
    expect(page.drawn.every(([, model]) => model === current_model())).toBe(true);
    expect(page.wholes).toEqual([current_model()]);
  });

  it('redraws the orders and customers areas only for pages that registered them', () => {
    seed_model(answer(7));
    const page = recording_page(['warehouse']);
    on_snapshot_event(delta(8, { rowDeltas: { orders: { deletes: ['o-1'] } } }));
    expect(page.drawn).toEqual([]);
    const orders = recording_page(['orders', 'customers']);
    on_snapshot_event(delta(9, { rowDeltas: { orders: { deletes: ['o-2'] } }, rev: 3 }));
    expect(orders.areas_drawn()).toEqual(['customers', 'orders']);
  });

  it('gives a new model whose unchanged collections keep their identity', () => {
    seed_model(answer(7));
    const before = current_model();
    const copy = structuredClone(before);
    on_snapshot_event(delta(8, {
      collections: { users: [{ userId: 'u-1', email: 'ana@example.bg' }] },
      rowDeltas: { orders: { upserts: [{ orderId: 'o-3', createdAt: '2024-05-03T10:00:00Z' }] } },
    }));
    const after = current_model();
    for (const name of NAMES) {
      if (name === 'users' || name === 'orders') expect(after[name]).not.toBe(before[name]);
      else expect(after[name]).toBe(before[name]);
    }
    expect(before).toEqual(copy);
    expect(Object.isFrozen(after)).toBe(true);
  });
});

describe('merging a row delta', () => {
  const model = projection({
    deals: [{ dealId: 'd-2', total: '1' }, { dealId: 'd-1', total: '2' }],
    producerFabricPrices: [
      { firmId: 'f-1', fabricId: 'x-2', priceEur: 1 },
      { firmId: 'f-2', fabricId: 'x-1', priceEur: 2 },
    ],
    priceImports: [{ importId: 'i-3' }, { importId: 'i-1' }, { importId: 'i-2' }],
    priceConfig: { markupPct: 10 },
  });

  it.each([
    ['an order upsert replaces its row in place, then the list is newest first', 'orders',
      { upserts: [{ orderId: 'o-1', createdAt: '2024-05-09T10:00:00Z' }, { orderId: 'o-0', createdAt: '2024-05-02T10:00:00Z' }] },
      (rows) => rows.map((r) => r.orderId), ['o-1', 'o-2', 'o-0']],
    ['a new deal is appended, an old one replaced where it stands', 'deals',
      { upserts: [{ dealId: 'd-0', total: '3' }, { dealId: 'd-2', total: '9' }] },
      (rows) => rows.map((r) => `${r.dealId}=${r.total}`), ['d-2=9', 'd-1=2', 'd-0=3']],
    ['deletes run before upserts in the stock report', 'reportStock',
      { deletes: ['tenant-alpha:p-1'], upserts: [{ key: 'tenant-alpha:p-1', qty: 0 }, { key: 'tenant-beta:p-1', qty: 2 }] },
      (stock) => stock, { 'tenant-alpha:p-1': 0, 'tenant-beta:p-1': 2 }],
    ['a price configuration without upserts becomes null', 'priceConfig',
      { upserts: [] }, (value) => value, null],
    ['a price configuration takes the first upsert', 'priceConfig',
      { upserts: [{ markupPct: 30 }, { markupPct: 40 }] }, (value) => value, { markupPct: 30 }],
    ['producer fabric prices key on firm and fabric together', 'producerFabricPrices',
      { deletes: ['f-2:x-1'], upserts: [{ firmId: 'f-1', fabricId: 'x-2', priceEur: 5 }, { firmId: 'f-1', fabricId: 'x-1', priceEur: 6 }] },
      (rows) => rows.map((r) => `${r.firmId}:${r.fabricId}=${r.priceEur}`), ['f-1:x-1=6', 'f-1:x-2=5']],
    ['deletes alone keep the order as it arrived', 'priceImports',
      { deletes: ['i-1'] }, (rows) => rows.map((r) => r.importId), ['i-3', 'i-2']],
    ['a collection absent from the model counts as empty', 'movements',
      { upserts: [{ movementId: 'mv-1', at: '2024-01-01' }, { movementId: 'mv-2', at: '2024-01-02' }] },
      (rows) => rows.map((r) => r.movementId), ['mv-2', 'mv-1']],
    ['a name the store does not know is ignored', 'gadgets',
      { upserts: [{ id: 1 }] }, (value) => value, undefined],
  ])('%s', (_, name, row_delta, view, expected) => {
    const source = name === 'movements' ? { ...model, movements: undefined } : model;
    const before = structuredClone(source);
    expect(view(merge_delta(source, name, row_delta))).toEqual(expected);
    expect(source).toEqual(before);
  });

  it('sorts texts by code point, not by locale or UTF-16 unit', () => {
    const names = ['б', 'a', 'Z', '\u{1F600}', '\uFFFD', 'É'];
    const rows = names.map((name, i) => ({ categoryId: `c-${i}`, name }));
    const merged = merge_delta({ categories: [] }, 'categories', { upserts: rows });
    expect(merged.map((r) => r.name)).toEqual(['Z', 'a', 'É', 'б', '\uFFFD', '\u{1F600}']);
    expect(compare_text('ab', 'a')).toBe(1);
    expect(compare_text(null, '')).toBe(0);
  });

  it('finds rows by key in a list merged before', () => {
    const first = merge_delta(model, 'products', { upserts: [{ productId: 'p-3', code: 'C-1' }] });
    const second = merge_delta({ products: first }, 'products', {
      upserts: [{ productId: 'p-1', code: 'D-1' }, { productId: 'p-3', code: 'C-2' }],
    });
    expect(second.map((r) => `${r.productId}:${r.code}`)).toEqual(['p-2:B-1', 'p-3:C-2', 'p-1:D-1']);
    expect(first.map((r) => r.code)).toEqual(['A-1', 'B-1', 'C-1']);
  });
});

describe('reload_model', () => {
  it('runs one reload at a time; requests meanwhile collapse into one more', async () => {
    const snapshots = deferred_snapshots([answer(20), answer(30)]);
    seed_model(answer(7));
    let resync = document.getElementById('feed-resync');
    if (!resync) {
      resync = document.createElement('div');
      resync.id = 'feed-resync';
      document.body.append(resync);
    }
    resync.hidden = true;

    on_snapshot_event(delta(10));
    expect(snapshots.reloads()).toBe(1);
    expect(resync.hidden).toBe(false);
    on_snapshot_event(delta(12));
    on_snapshot_event(delta(14));
    expect(snapshots.reloads()).toBe(1);

    await snapshots.answer_next();
    expect(snapshots.reloads()).toBe(2);
    await snapshots.answer_next();
    expect(snapshots.reloads()).toBe(2);
    expect(last_emit()).toBe(30);
    expect(resync.hidden).toBe(true);
  });

  it('leaves the model as it was when the reload fails', async () => {
    const snapshots = deferred_snapshots([]);
    seed_model(answer(7));
    const seeded = current_model();
    const page = recording_page();
    const reload = reload_model();
    await snapshots.fail_next();
    await reload;
    expect(current_model()).toBe(seeded);
    expect(last_emit()).toBe(7);
    expect(page.drawn).toEqual([]);
  });

  it('redraws every area with the reloaded model', async () => {
    install_recording_bridge({ snapshot: answer(9) });
    const page = recording_page();
    await reload_model();
    expect(page.areas_drawn()).toEqual(
      ['accounts', 'catalog', 'customers', 'damask', 'orders', 'pricing', 'product-grid', 'tenants', 'warehouse']);
    expect(document.getElementById('stat-events').textContent).toBe('events applied: 12');
  });
});

describe('the backend\'s own snapshots', () => {
  const golden = (name) => JSON.parse(readFileSync(join(GOLDEN, name), 'utf8'));

  it('seeded from the answer and patched by the deltas, equals the full snapshot', () => {
    const full = golden('snapshot_full.json');
    seed_model(golden('snapshot_answer.json'));
    for (const event of golden('snapshot_deltas.json')) {
      const before = current_model();
      on_snapshot_event(event);
      expect(current_model()).not.toBe(before);
    }
    const model = current_model();
    expect(Object.fromEntries(NAMES.map((name) => [name, model[name]]))).toEqual(full.collections);
    expect([model.highestSeq, model.appliedEvents, model.revisions])
      .toEqual([full.highestSeq, full.appliedEvents, full.revisions]);
    on_snapshot_event(full);
    expect(last_emit()).toBe(full.emitId);
  });
});
