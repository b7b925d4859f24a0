// Saved module configurations: the code, name and id of a module list, and
// saving one through the recording bridge.
import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { install_recording_bridge } from '../recording_bridge.js';
import {
  configuration_id, configuration_parts, cut_characters, materialize_configuration,
} from '../../src/sales/configurations.js';
import {
  chosen_fabric, chosen_options, composition_changed, reset_sheet_state, set_open_product, working_composition,
} from '../../src/sales/sheet_state.js';
import { reset_store, seed_model } from '../../src/ui_store.js';

// The id as written by hand from node's SHA-1.
function expected_id(text) {
  const b = createHash('sha1').update(text, 'utf8').digest().subarray(0, 16);
  b[6] = (b[6] & 0x0f) | 0x50;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = b.toString('hex');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

const digest8 = (text) => createHash('sha1').update(text, 'utf8').digest('hex').slice(0, 8);
const entry = (code, side, qty) => ({ code, ...(side === undefined ? {} : { side }), ...(qty === undefined ? {} : { qty }) });

describe('configuration_parts', () => {
  it('names the Alpha Line A1 + LA readably, with a name-based id', async () => {
    const parts = await configuration_parts('Alpha Line', [entry('A1'), entry('LA')]);
    expect(parts).toMatchObject({ code: 'hd-alphaline-config-a1-la', name: 'Alpha Line A1+LA', versionKey: 'a1-la' });
    const id = await configuration_id('hendrak-config:hd-alphaline-config-a1-la');
    expect(id).toBe(expected_id('hendrak-config:hd-alphaline-config-a1-la'));
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  const long_family = 'Grand Modular Corner Sofa Collection Deluxe Edition Line Extra';
  it.each([
    ['side "none" and qty 1 keep the readable code', 'Alpha Line', [entry('A1', 'none', 1), entry('LA', null)], true],
    ['qty 2 is hashed', 'Alpha Line', [entry('A1', null, 2), entry('LA')], false],
    ['side "left" is hashed', 'Alpha Line', [entry('A1', 'left'), entry('LA')], false],
    ['"X/2L" loses its slash, so it is hashed', 'Alpha Line', [entry('X/2L')], false],
    ['"X2L" is readable', 'Alpha Line', [entry('X2L')], true],
    ['lower-case "a1" would read like "A1", so it is hashed', 'Alpha Line', [entry('a1')], false],
    ['a readable code of exactly 64 characters stands', 'F', [entry('A'.repeat(52))], true],
    ['a code of 65 characters is hashed', 'F', [entry('A'.repeat(53))], false],
    ['a Cyrillic family would lose its name, so it is hashed', 'Верона', [entry('A1')], false],
  ])('%s', async (_, family, entries, readable) => {
    const parts = await configuration_parts(family, entries);
    const plain = `hd-${family.toLowerCase().replace(/[^a-z0-9-]/g, '')}-config-${entries.map((e) => e.code).join('-').toLowerCase().replace(/[^a-z0-9-]/g, '')}`;
    const text = `${family}|${entries.map((e) => `${e.code}|${e.side ?? 'none'}|${e.qty ?? 1}`).join(';')}`;
    expect(parts.code).toBe(readable ? plain : `${plain.slice(0, 55)}-${digest8(text)}`);
    expect(parts.code.length).toBeLessThanOrEqual(64);
  });

  it('tells apart lists that differ only in what the readable code drops', async () => {
    const codes = await Promise.all([
      [entry('X/2L')], [entry('X2L')], [entry('a1')], [entry('A1')], [entry('A1', 'left')], [entry('A1', null, 2)],
    ].map(async (entries) => (await configuration_parts('Alpha Line', entries)).code));
    expect(new Set(codes).size).toBe(codes.length);
  });

  it('tells apart Cyrillic families', async () => {
    const a = await configuration_parts('Верона', [entry('A1'), entry('LA')]);
    const b = await configuration_parts('Милано', [entry('A1'), entry('LA')]);
    expect(a.code).not.toBe(b.code);
  });

  it('tells apart families that share their first 55 characters', async () => {
    const a = await configuration_parts(`${long_family} One`, [entry('A1')]);
    const b = await configuration_parts(`${long_family} Two`, [entry('A1')]);
    expect(a.code.slice(0, 55)).toBe(b.code.slice(0, 55));
    expect(a.code).not.toBe(b.code);
  });

  it('cuts names by characters, never inside a surrogate pair', () => {
    const name = `${'a'.repeat(199)}😀b`;
    expect(cut_characters(name, 200)).toBe(`${'a'.repeat(199)}😀`);
    expect(cut_characters('short', 200)).toBe('short');
  });
});

describe('materialize_configuration', () => {
  const model_row = { modelId: 'm1', name: 'Alpha Line' };
  const sofa = {
    productId: 'p1', code: 'HDK-1', name: 'Alpha Line', modelId: 'm1', firmId: 'f1', leadTimeDays: 0,
    images: ['a.png'], deleted: false,
  };
  const code = 'hd-alphaline-config-a1-la';
  let bridge;

  function seed(products = [sofa], compositions = []) {
    seed_model({
      projection: { products, models: [model_row], compositions, revisions: [], highestSeq: 0, appliedEvents: 0 },
      emitId: 1,
    });
  }

  beforeEach(() => {
    reset_store();
    reset_sheet_state();
    bridge = install_recording_bridge({});
    working_composition.set('p1', [entry('A1'), entry('LA')]);
    composition_changed.add('p1');
    chosen_fabric.set('p1', 'v1');
    chosen_options.set('p1', new Map([['Крака', 'дъб']]));
  });
  afterEach(() => vi.restoreAllMocks());

  const sent = () => bridge.calls.map(({ command, args }) => [command, args]);
  const modules = [{ code: 'A1', side: null, qty: 1 }, { code: 'LA', side: null, qty: 1 }];

  it('creates the product under its name-based id, then its composition', async () => {
    seed();
    set_open_product(sofa);
    const id = expected_id(`hendrak-config:${code}`);
    const result = await materialize_configuration();
    expect(JSON.stringify(sent())).toBe(JSON.stringify([
      ['wh_product_create', { input: {
        productId: id, code, images: ['a.png'], name: 'Alpha Line A1+LA', modelId: 'm1', firmId: 'f1',
        leadTimeDays: 0, versionKey: 'a1-la',
      } }],
      ['wh_product_composition_set', { productId: id, modules }],
    ]));
    expect(result).toMatchObject({ productId: id, code, name: 'Alpha Line A1+LA', modelId: 'm1' });
    expect(working_composition.get(id)).toEqual(modules);
    expect(chosen_fabric.get(id)).toBe('v1');
    expect(chosen_options.get(id)).toEqual(new Map([['Крака', 'дъб']]));
    expect(composition_changed.has('p1')).toBe(false);
  });

  it.each([
    ['of the same modules is reused and nothing is sent', [{ productId: 'c1', modules }], code, []],
    ['without a composition (a save cut short) gets its composition', [], code,
      [['wh_product_composition_set', { productId: 'c1', modules }]]],
  ])('a product of that code %s', async (_, compositions, result_code, calls) => {
    seed([sofa, { productId: 'c1', code, name: 'Alpha Line A1+LA', deleted: false }], compositions);
    const result = await materialize_configuration(sofa);
    expect(result.productId).toBe('c1');
    expect(result.code).toBe(result_code);
    expect(sent()).toEqual(calls);
    expect(working_composition.get('c1')).toEqual(modules);
    expect(chosen_fabric.get('c1')).toBe('v1');
    expect(composition_changed.has('p1')).toBe(false);
  });

  it('leaves a product of that code with other modules alone and makes the hashed code', async () => {
    seed([sofa, { productId: 'c1', code, deleted: false }], [{ productId: 'c1', modules: [{ code: 'A1', qty: 1, side: null }] }]);
    const result = await materialize_configuration(sofa);
    const hashed = `${code}-${digest8('Alpha Line|A1|none|1;LA|none|1')}`;
    expect(result.code).toBe(hashed);
    expect(sent().map(([command]) => command)).toEqual(['wh_product_create', 'wh_product_composition_set']);
    expect(sent()[0][1].input).toMatchObject({ productId: expected_id(`hendrak-config:${hashed}`), code: hashed });
  });

  it('ignores a deleted product of the code', async () => {
    seed([sofa, { productId: 'c1', code, deleted: true }], [{ productId: 'c1', modules }]);
    expect((await materialize_configuration(sofa)).productId).toBe(expected_id(`hendrak-config:${code}`));
  });

  it.each([
    ['no product', () => seed(), null],
    ['no model store', () => {}, sofa],
    ['a product without a model', () => seed(), { ...sofa, modelId: 'gone' }],
    ['an empty working composition', () => { seed(); working_composition.set('p1', []); }, sofa],
  ])('answers null and sends nothing with %s', async (_, arrange, product) => {
    arrange();
    expect(await materialize_configuration(product)).toBeNull();
    expect(sent()).toEqual([]);
  });

  it('logs a refused command and changes nothing', async () => {
    seed();
    bridge = install_recording_bridge({
      wh_product_composition_set: () => { throw new Error('qty must be 1-20'); },
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await materialize_configuration(sofa)).toBeNull();
    expect(log).toHaveBeenCalledWith('configuration materialization failed', expect.any(Error));
    expect(working_composition.has(expected_id(`hendrak-config:${code}`))).toBe(false);
    expect(composition_changed.has('p1')).toBe(true);
  });
});
