import { describe, expect, it } from 'vitest';
import {
  fabric_price_groups, fabric_price_info, fabric_price_ranges, firm_fabric_prices, model_fabric_price,
  model_firm_map, product_firm, producer_prices_by_firm,
} from '../src/warehouse/fabric_prices.js';

// Firm A has models m1 and m2 (m2 through its product), firm B has m3.
const base_model = () => ({
  models: [
    { modelId: 'm1', firmId: 'A' },
    { modelId: 'm2', firmId: null },
    { modelId: 'm3', firmId: 'B' },
    { modelId: 'm4' },
  ],
  products: [
    { productId: 'p0', modelId: 'm2', firmId: 'Z', deleted: true },
    { productId: 'p1', modelId: 'm2', firmId: null },
    { productId: 'p2', modelId: 'm2', firmId: 'A' },
    { productId: 'p3', modelId: 'm2', firmId: 'C' },
  ],
  producerFabricPrices: [
    { firmId: 'A', fabricId: 'f1', group: 'II', priceEur: null },
    { firmId: 'A', fabricId: 'f2', group: 'III', priceEur: '99' },
    { firmId: 'A', fabricId: 'f4', group: 'I', priceEur: null },
    { firmId: 'B', fabricId: 'f1', group: 'V', priceEur: 'n/a' },
  ],
  modelFabrics: [
    { modelId: 'm1', rows: [
      { fabricId: 'f1', group: 'II', price: 120, promoPrice: null },
      { fabricId: 'f2', group: 'III', price: 130, promoPrice: 110 },
      { fabricId: 'f3', group: 'II', price: 70 },
      { fabricId: 'f4', group: 'I', price: null },
    ] },
    { modelId: 'm2', rows: [
      { fabricId: 'f1', group: 'II', price: '150' },
      { fabricId: 'f4', group: 'I', price: 40 },
      { fabricId: 'f4', group: 'I', price: 55 },
    ] },
    { modelId: 'm4', rows: [{ fabricId: 'f1', group: 'II', price: 1 }] },
  ],
});

const info = (group, minPrice, maxPrice, promo = false) => ({ group, minPrice, maxPrice, promo });

describe('firms of models and products', () => {
  it('maps a model to its own firm, else to its first live product naming a firm', () => {
    expect(Object.fromEntries(model_firm_map(base_model()))).toEqual({ m1: 'A', m2: 'A', m3: 'B' });
  });

  it.each([
    ['its own firm', { firmId: 'Q', modelId: 'm1' }, 'Q'],
    ['its model\'s firm', { modelId: 'm2' }, 'A'],
    ['nothing known', { modelId: 'm4' }, null],
    ['no product', undefined, null],
  ])('a product takes %s', (_, product, firm) => {
    expect(product_firm(base_model(), product)).toBe(firm);
  });

  it('groups the producer rows by firm and fabric', () => {
    const by_firm = producer_prices_by_firm(base_model());
    expect([...by_firm.keys()]).toEqual(['A', 'B']);
    expect(by_firm.get('A').get('f2').priceEur).toBe('99');
  });
});

describe('fabric_price_ranges', () => {
  const ranges = fabric_price_ranges(base_model());

  it.each([
    ['the model rows of a fabric without a euro price', 'A', 'f1', info('II', 120, 150)],
    ['the producer\'s euro price over the model rows, with their promotion', 'A', 'f2', info('III', 99, 99, true)],
    ['a first row without a price, then priced rows setting both ends', 'A', 'f4', info('I', 40, 55)],
    ['an unreadable euro price and no model of the firm listing the fabric', 'B', 'f1', info('V', null, null)],
  ])('%s', (_, firm, fabric, expected) => {
    expect(ranges.get(firm).get(fabric)).toEqual(expected);
  });

  it('adds nothing for a model row without a producer row for the model\'s firm', () => {
    expect(ranges.get('A').has('f3')).toBe(false);
    expect([...ranges.keys()]).toEqual(['A', 'B']);
  });

  it('answers one firm\'s fabrics, or an empty map', () => {
    expect([...firm_fabric_prices(base_model(), 'A').keys()]).toEqual(['f1', 'f2', 'f4']);
    expect(firm_fabric_prices(base_model(), 'nobody').size).toBe(0);
    expect(firm_fabric_prices(base_model(), null).size).toBe(0);
  });

  it('reads absent collections as empty', () => {
    expect(fabric_price_ranges({}).size).toBe(0);
    expect(fabric_price_ranges(null).size).toBe(0);
  });
});

describe('fabric_price_info', () => {
  it.each([
    ['no firm', [null, 'f1', 'm1'], null],
    ['the model\'s own row when the producer has no euro price', ['A', 'f1', 'm1'], info('II', 120, 120)],
    ['the producer\'s euro price with the model row\'s promotion', ['A', 'f2', 'm1'], info('III', 99, 99, true)],
    ['no model: the producer row alone', ['A', 'f1', null], info('II', null, null)],
    ['a fabric the firm does not price', ['A', 'f3', 'm1'], null],
  ])('%s', (_, [firm, fabric, model_id], expected) => {
    expect(fabric_price_info(base_model(), firm, fabric, model_id)).toEqual(expected);
  });

  it('falls back to the ranges it is given', () => {
    const given = new Map([['A', new Map([['f3', info('VI', 1, 2)]])]]);
    expect(fabric_price_info(base_model(), 'A', 'f3', 'm1', given)).toEqual(info('VI', 1, 2));
  });
});

describe('model_fabric_price', () => {
  it.each([
    ['the model\'s row of the fabric', ['m1', 'f1', null], 120],
    ['a text price', ['m2', 'f1', 'II'], 150],
    ['a fabric the model does not list, with a group: the first row of that group', ['m1', 'f9', 'II'], 120],
    ['a listed fabric without a price, with a group: the group\'s first row', ['m1', 'f4', 'I'], null],
    ['the first row of a group of two rows', ['m2', 'f9', 'I'], 40],
    ['a fabric the model does not list, without a group', ['m1', 'f9', null], null],
    ['a model without fabrics', ['m3', 'f1', 'II'], null],
    ['no model id', [null, 'f1', 'II'], null],
  ])('%s', (_, [model_id, fabric, group], price) => {
    expect(model_fabric_price(base_model(), model_id, fabric, group)).toBe(price);
  });
});

describe('kept tables', () => {
  // Model fabric rows that count every read of their fields.
  function counted_model() {
    const model = base_model();
    let reads = 0;
    const counting = { get: (row, field) => { reads++; return row[field]; } };
    for (const entry of model.modelFabrics) entry.rows = entry.rows.map((row) => new Proxy(row, counting));
    return { model, reads: () => reads };
  }

  it('an orders delta recomputes neither the ranges nor a model\'s price table', () => {
    const { model, reads } = counted_model();
    const ranges = fabric_price_ranges(model);
    expect(model_fabric_price(model, 'm1', 'f9', 'II')).toBe(120);
    const after_first = reads();
    const next = { ...model, orders: [{ orderId: 'o1' }] };
    expect(fabric_price_ranges(next)).toBe(ranges);
    expect(model_fabric_price(next, 'm1', 'f9', 'II')).toBe(120);
    // Only the answer's own price is read again; no table was rebuilt.
    expect(reads()).toBe(after_first + 1);
  });

  it('a changed collection is read again', () => {
    const model = base_model();
    const ranges = fabric_price_ranges(model);
    const next = {
      ...model,
      producerFabricPrices: [...model.producerFabricPrices, { firmId: 'A', fabricId: 'f3', group: 'IV', priceEur: 12 }],
    };
    expect(fabric_price_ranges(next)).not.toBe(ranges);
    expect(fabric_price_ranges(next).get('A').get('f3')).toEqual(info('IV', 12, 12));
    const moved = { ...model, modelFabrics: [{ modelId: 'm1', rows: [{ fabricId: 'f1', group: 'II', price: 5 }] }] };
    expect(model_fabric_price(moved, 'm1', 'f1', null)).toBe(5);
  });
});

describe('fabric_price_groups', () => {
  const model = {
    companyCatalogs: [
      { firmId: 'A', nodes: [
        { name: ' Velvet ', data: { priceGroup: 'group ii' } },
        { name: '', data: { name: 'Linen', priceGroup: 'IV — soft' } },
        { name: 'Tweed', data: { priceGroup: 'premium' } },
        { name: 'Boucle', data: { priceGroup: 3 } },
        { name: 'Cord', data: { priceGroup: 'VI' } },
      ] },
    ],
    fabricVariants: [
      { fabricId: 'f1', producerFirmId: 'nocatalog' },
      { fabricId: 'f1', producerFirmId: 'A' },
      { fabricId: 'f2', producerFirmId: 'A' },
      { fabricId: 'f3', producerFirmId: 'A' },
      { fabricId: 'f4', producerFirmId: 'A' },
      { fabricId: 'f5', producerFirmId: 'A' },
      { fabricId: 'f7', producerFirmId: 'B' },
    ],
    fabrics: [
      { fabricId: 'f1', name: 'velvet', priceGroup: null },
      { fabricId: 'f2', name: 'LINEN ', priceGroup: '' },
      { fabricId: 'f3', name: 'Tweed', priceGroup: null },
      { fabricId: 'f4', name: 'Boucle' },
      { fabricId: 'f5', name: 'Cord', priceGroup: 'Standard' },
      { fabricId: 'f6', name: 'Own', priceGroup: ' vii ' },
      { fabricId: 'f7', name: 'Velvet', priceGroup: null },
    ],
  };

  it('takes the fabric\'s own group, else its producer catalog\'s group by name', () => {
    expect(Object.fromEntries(fabric_price_groups(model))).toEqual({ f1: 'II', f2: 'IV', f6: 'VII' });
  });
});
