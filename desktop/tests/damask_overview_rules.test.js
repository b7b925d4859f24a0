// @vitest-environment node
// The damask overview's numbers from the fabric price ranges: shared and
// groupless fabrics, the order of the group labels, the ladder's ranges,
// and the euro ranges as text.
import { describe, expect, it } from 'vitest';
import { GROUP_ORDER, damask_overview, format_price_range, group_fabrics } from '../src/warehouse/damask_overview_rules.js';
import { catalog_health } from '../src/warehouse/damask_health.js';
import { fabric_price_ranges } from '../src/warehouse/fabric_prices.js';

const info = (group, min = null, max = min, promo = false) => ({ group, minPrice: min, maxPrice: max, promo });
const ranges = (firms) => new Map(Object.entries(firms).map(([firm, fabrics]) => [firm, new Map(Object.entries(fabrics))]));

describe('format_price_range', () => {
  it.each([
    [120, 1500, '€120–€1,500'],
    [24.5, 24.5, '€24.5'],
    [99, null, '€99'],
    [99, undefined, '€99'],
    [null, 150, '—'],
    [undefined, undefined, '—'],
    [1234.5678, 1234.5678, '€1,234.568'],
    [0, 12, '€0–€12'],
    [1000000, 2000000.5, '€1,000,000–€2,000,000.5'],
  ])('%j, %j → %j', (min, max, text) => {
    expect(format_price_range(min, max)).toBe(text);
  });
});

describe('damask_overview', () => {
  it.each([
    [8, '8 fabrics offered by more than one company — Дамаска 0, Дамаска 1, Дамаска 2, Дамаска 3, Дамаска 4, '
      + 'Дамаска 5, Дамаска 6, Дамаска 7'],
    [9, '9 fabrics offered by more than one company'],
    [0, 'no cross-company fabric duplicates'],
  ])('counts %i fabrics of several firms once, naming at most eight', (n, line) => {
    const a = {};
    const b = { own: info('I', 5) };
    for (let i = 0; i < n; i++) {
      a[`fab-${i}`] = info('II', 10);
      b[`fab-${i}`] = info('III', 12);
    }
    const overview = damask_overview(ranges({ a, b }));
    expect(overview.shared).toEqual(Array.from({ length: n }, (_, i) => `fab-${i}`));
    const fabric_name = (id) => `Дамаска ${id.slice(4)}`;
    expect(catalog_health(overview, (id) => id, fabric_name)).toEqual([line, 'every fabric has a price group']);
  });

  it('counts a fabric without a group once per firm', () => {
    const overview = damask_overview(ranges({
      a: { plain: info(''), roma: info('II', 20) },
      b: { plain: info('  '), lux: info(null) },
    }));
    expect(overview.groupless).toEqual([
      { firmId: 'a', fabricId: 'plain' }, { firmId: 'b', fabricId: 'plain' }, { firmId: 'b', fabricId: 'lux' },
    ]);
    expect(overview.counts.get('b').get('—')).toBe(2);
    expect(catalog_health(overview, (id) => `Фирма ${id}`, (id) => id)[1])
      .toBe('3 fabrics without a price group — Фирма a · plain, Фирма b · plain, Фирма b · lux');
  });

  it('orders labels by group, others after VII as first met', () => {
    const overview = damask_overview(ranges({
      a: { f1: info('VII'), f2: info('Premium'), f3: info('group 3'), f4: info('') },
      b: { f5: info('second'), f6: info('Extra'), f7: info('1') },
    }));
    expect(overview.labels).toEqual(['I', 'II', 'III', 'VII', 'Premium', '—', 'Extra']);
    expect(overview.ladders.get('a').map((g) => g.label)).toEqual(['III', 'VII', 'Premium', '—']);
    expect(GROUP_ORDER).toEqual(['I', 'II', 'III', 'IV', 'V', 'VI', 'VII']);
  });

  it('gives each ladder group its smallest minimum and largest maximum', () => {
    const given = ranges({
      a: { f1: info('III', 120, 300), f2: info('group 3', 90, 1500), f3: info('III'), f4: info('IV'), f5: info('III', 100) },
    });
    const [iii, iv] = damask_overview(given).ladders.get('a');
    expect([iii.count, iii.min, iii.max]).toEqual([4, 90, 1500]);
    expect(group_fabrics(given, 'a', 'III').map(([id]) => id)).toEqual(['f1', 'f2', 'f3', 'f5']);
    expect(group_fabrics(given, 'b', 'III')).toEqual([]);
    expect([iv.min, iv.max]).toEqual([null, null]);
    expect(format_price_range(iv.min, iv.max)).toBe('—');
  });

  it('keeps a firm whose fabrics are all in one group to that row', () => {
    const overview = damask_overview(ranges({ a: { f1: info('III') }, b: { f2: info('I'), f3: info('V') } }));
    expect([...overview.counts.get('a')]).toEqual([['III', 1]]);
    expect(overview.counts.get('a').get('I')).toBeUndefined();
    expect(overview.firms).toEqual(['a', 'b']);
  });

  it('counts the ranges of a model as it counts the same entries made by hand', () => {
    const row = (firmId, fabricId, group = 'II') => ({ firmId, fabricId, group, priceEur: '10' });
    // An earlier model numbers the fabrics in another order than the one met here.
    fabric_price_ranges({ producerFabricPrices: ['z', 'y', 'x', 'w'].map((id) => row('a', id)) });
    const built = fabric_price_ranges({
      producerFabricPrices: [row('a', 'w'), row('a', 'x'), row('a', 'v', ''), row('b', 'y'), row('b', 'x'),
        row('b', 'w'), row('b', 'v', ''), row('c', 'y'), row('c', 'u')],
    });
    const by_hand = new Map([...built].map(([firm, fabrics]) => [firm, new Map(fabrics)]));
    const overview = damask_overview(built);
    expect(overview.shared).toEqual(['w', 'x', 'v', 'y']);
    expect(overview.groupless).toEqual([{ firmId: 'a', fabricId: 'v' }, { firmId: 'b', fabricId: 'v' }]);
    expect(overview).toEqual(damask_overview(by_hand));
  });

  it('has nothing to show without ranges', () => {
    expect(damask_overview(new Map())).toMatchObject({ firms: [], shared: [], groupless: [], labels: [] });
  });
});
