import { describe, expect, it } from 'vitest';
import { suggest_sku } from '../../src/warehouse/products/suggest_sku.js';
import {
  category_choices, firm_codes, firm_models, overrides_due, plan_new_product, submit_steps, variant_choices,
} from '../../src/warehouse/products/new_product_rules.js';

describe('suggest_sku', () => {
  it.each([
    ['the most used prefix, ties to the first, width from its longest number', 'Firm', ['SOF-009', 'SOF-010', 'TBL-1', 'TBL-2'], 'SOF-011'],
    ['no codes and a Cyrillic name', 'Мебели', [], 'ART-1'],
    ['no codes and Latin letters in the name', 'acme', [], 'ACM-1'],
    ['the house entry in Bulgarian', 'Наш артикул (собствен продукт)', [], 'ART-1'],
    ['the house entry in English', 'Our artikul (house item)', [], 'OUR-1'],
    ['seven digits grow unpadded and uncut', 'Firm', ['SOF-9999999'], 'SOF-10000000'],
    ['seventeen digits count exactly', 'Firm', ['SOF-12345678901234567'], 'SOF-12345678901234568'],
    ['the width is at most 6', 'Firm', ['SOF-00000001'], 'SOF-000002'],
    ['separators and letter case of the prefix', 'Firm', ['sof.4', 'SOF_7', 'SOF-2'], 'SOF-8'],
    ['codes without a prefix are not counted', 'Zed', ['1234', ' -5', ''], 'ZED-1'],
    ['letters and digits in the prefix', 'Firm', ['A1B22', 'A1B-23'], 'A1B-24'],
  ])('%s', (_, firm, codes, expected) => {
    expect(suggest_sku(firm, codes)).toBe(expected);
  });
});

describe('new-product choices', () => {
  it('labels categories by path; the walk stops at a missing or repeated parent', () => {
    const categories = [
      { categoryId: 'a', name: 'Мебели' },
      { categoryId: 'b', name: 'Дивани', parentId: 'a' },
      { categoryId: 'c', name: 'Ъглови', parentId: 'b' },
      { categoryId: 'x', name: 'Сирак', parentId: 'gone' },
      { categoryId: 'p', name: 'Кръг', parentId: 'q' },
      { categoryId: 'q', name: 'Обръч', parentId: 'p' },
    ];
    expect(category_choices(categories)).toEqual([
      { value: 'q', label: 'Кръг › Обръч' },
      { value: 'a', label: 'Мебели' },
      { value: 'b', label: 'Мебели › Дивани' },
      { value: 'c', label: 'Мебели › Дивани › Ъглови' },
      { value: 'p', label: 'Обръч › Кръг' },
      { value: 'x', label: 'Сирак' },
    ]);
  });

  const model = {
    products: [
      { code: 'A-1', firmId: 'f1' }, { code: 'H-1' }, { code: 'A-2', firmId: 'f1', deleted: true }, { code: 'B-1', firmId: 'f2' },
    ],
    models: [
      { modelId: 'm1', name: 'Alto', firmId: 'f1', variantIds: ['v1', 'v2', 'v9'] },
      { modelId: 'm2', name: 'Bela', variantIds: ['v3'] },
      { modelId: 'm3', name: 'Cora', firmId: 'f2' },
    ],
    fabricVariants: [
      { variantId: 'v1', fabricId: 'fa', producerFirmId: 'f1', exactColor: 'Пясък' },
      { variantId: 'v2', fabricId: 'fb', producerFirmId: 'f1' },
      { variantId: 'v3', fabricId: 'fa', producerFirmId: 'f1', exactColor: 'Сиво' },
    ],
    fabrics: [{ fabricId: 'fa', name: 'Велур' }],
  };

  it.each([
    ['a firm takes its own products, deleted ones too', 'f1', ['A-1', 'A-2']],
    ['the house takes products without a firm', 'house', ['H-1']],
  ])('codes: %s', (_, firm, codes) => {
    expect(firm_codes(model.products, firm)).toEqual(codes);
  });

  it.each([
    ['its own models and firmless models naming its colourways', 'f1', ['m1', 'm2']],
    ['the house has none', 'house', []],
    ['no choice has none', '', []],
  ])('models: %s', (_, firm, ids) => {
    expect(firm_models(model, firm).map((m) => m.modelId)).toEqual(ids);
  });

  it('offers the existing colourways of a model, labelled fabric · colour', () => {
    expect(variant_choices(model, model.models[0])).toEqual([
      { value: 'v1', label: 'Велур · Пясък' }, { value: 'v2', label: '' },
    ]);
  });
});

const config = { vatPct: 20, transportValue: '25.00', transportMode: 'fixed', markupPct: 30, promoPct: null };
const form = (over = {}) => ({
  productId: 'p-id', modelId: 'm-id', code: ' SOF-011 ', name: ' Диван Алто ', firm: 'f1',
  modelRowShown: true, model: '', modelName: '', variant: '', price: '', transport: '25.00',
  mode: 'fixed', markup: '30', promo: '', category: '', description: '', fullDescription: '',
  lead: '14', dimensions: '', gallery: [], sketches: [], specs: [], options: [], functions: [], ...over,
});

describe('overrides_due', () => {
  it.each([
    ['fields as filled from the configuration', {}, false],
    ['the mode alone changed', { mode: 'percent' }, true],
    ['the transport typed again with spaces', { transport: ' 25.00 ' }, false],
    ['the transport written another way', { transport: '25' }, true],
    ['a promo typed where the configuration has none', { promo: '5' }, true],
  ])('%s', (_, over, due) => {
    expect(overrides_due(form(over), config)).toBe(due);
  });
});

describe('plan_new_product checks', () => {
  it.each([
    ['no name', { name: '  ' }, 'product: code and name are required', true],
    ['a code of one character', { code: 'A' }, 'product: the code must be 2-64 characters (letters, digits, . _ -)', true],
    ['a code with a space', { code: 'SOF 1' }, 'product: the code must be 2-64 characters (letters, digits, . _ -)', true],
    ['a code of 65 characters', { code: 'A'.repeat(65) }, 'product: the code must be 2-64 characters (letters, digits, . _ -)', true],
    ['a new model without a name', { model: '__new__' }, '+ New model chosen — the model name is required', true],
    ['a lead time of 2.5', { lead: '2.5' }, 'lead time must be a positive whole number of days', true],
    ['a lead time of 0', { lead: '0' }, 'lead time must be a positive whole number of days', true],
    ['a negative price', { price: '-1' }, 'price must be a non-negative number', true],
    ['a price with a unit', { price: '12 лв' }, 'price must be a non-negative number', true],
    ['a transport that is no number', { transport: 'abc' }, 'the price formula fields must be non-negative numbers', false],
    ['a markup of 101', { markup: '101' }, 'the percent fields must be 0-100', true],
    ['a specification without its value', { specs: [{ label: 'Височина', value: ' ' }] }, 'a specification needs a label and a value', false],
    ['an option of commas only', { options: [{ name: 'Крака', values: ' , ,' }] }, 'an option needs a name and values', false],
    ['a function without an icon', { functions: [{ label: 'Сън', icon: '' }] }, 'a function needs an icon and a label', false],
  ])('%s', (_, over, error, in_form) => {
    expect(plan_new_product(form(over), config)).toEqual({ error, form: in_form });
  });

  it('skips empty rows and reads rows in every mode, sending them only with a new model', () => {
    const plan = plan_new_product(form({ specs: [{ label: '', value: '' }], functions: [{ label: '', icon: 'x.png' }] }), config);
    expect(plan.model).toBeNull();
    expect(plan.product).toEqual({ productId: 'p-id', code: 'SOF-011', name: 'Диван Алто', firmId: 'f1', leadTimeDays: 14 });
  });
});

describe('plan_new_product payloads', () => {
  it('builds both payloads in key order for a new model', () => {
    const plan = plan_new_product(form({
      model: '__new__', modelName: ' Алто ', category: 'c1', price: '1499.99', mode: 'percent',
      description: ' мек ', fullDescription: '', dimensions: 'Височина: 90 см', gallery: ['a.png'],
      sketches: ['s.png'], specs: [{ label: ' Дълбочина ', value: '95 см' }],
      options: [{ name: 'Крака', values: 'дъб, бук,' }], functions: [{ label: 'Сън', icon: 'i.svg' }],
    }), config);
    expect(Object.keys(plan.model)).toEqual(['modelId', 'name', 'firmId', 'categoryId', 'dimensions', 'images', 'sketches', 'functions', 'specs', 'options']);
    expect(plan.model).toMatchObject({
      modelId: 'm-id', name: 'Алто', specs: [{ label: 'Дълбочина', value: '95 см' }],
      options: [{ name: 'Крака', values: ['дъб', 'бук'] }], functions: [{ icon: 'i.svg', label: 'Сън' }],
    });
    expect(Object.keys(plan.product)).toEqual(['productId', 'code', 'name', 'categoryId', 'firmId', 'modelId', 'leadTimeDays', 'description', 'images']);
    expect(plan.product.modelId).toBe('m-id');
    expect(plan.price).toBe(1499.99);
    expect(plan.pricing).toEqual({ transportMode: 'percent', transportValue: 25, markupPct: 30, promoPct: null });
  });

  it.each([
    ['a linked model with its colourway', { model: 'm7', variant: 'v7' }, { modelId: 'm7', fabricVariantId: 'v7' }],
    ['the house entry sends no firm', { firm: 'house' }, { firmId: undefined }],
    ['a hidden model row sends no model', { modelRowShown: false, model: 'm7', variant: 'v7' }, { modelId: undefined, fabricVariantId: undefined }],
  ])('%s', (_, over, expected) => {
    const { product, model } = plan_new_product(form(over), config);
    expect(model).toBeNull();
    for (const [key, value] of Object.entries(expected)) expect(product[key]).toBe(value);
  });
});

describe('submit_steps', () => {
  const plan = plan_new_product(form({ model: '__new__', modelName: 'Алто', price: '100', mode: 'percent' }), config);
  const kinds = (steps) => steps.map((s) => s.kind);

  it('sends model, product, price and overrides on the first submit', () => {
    expect(kinds(submit_steps(plan, {}))).toEqual(['model', 'product', 'price', 'pricing']);
  });

  it('never sends an accepted create again; price and overrides only when changed', () => {
    const first = submit_steps(plan, {});
    const sent = { model: true, product: true, price: first[2].data, pricing: first[3].data };
    expect(submit_steps(plan, sent)).toEqual([]);
    const repriced = plan_new_product(form({ model: '__new__', modelName: 'Алто', price: '120', mode: 'percent' }), config);
    expect(kinds(submit_steps(repriced, sent))).toEqual(['price']);
  });

  it('after a refused product create sends the product again but not the model', () => {
    expect(kinds(submit_steps(plan, { model: true }))).toEqual(['product', 'price', 'pricing']);
  });
});
