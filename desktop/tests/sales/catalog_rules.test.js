// @vitest-environment node
// The catalogue's prices, amounts and listing, as tables (texts in English).
import { describe, expect, it } from 'vitest';
import {
  build_sell_order, catalog_categories, catalog_price_choice, discount_percent, euro_text, listed_products,
  price_choices, sell_amount,
} from '../../src/sales/catalog_rules.js';

const level = (ourPrice, extra = {}) => ({ rowId: `r${ourPrice}`, firmName: 'Мебели АД', groupName: 'III', ourPrice, ...extra });

describe('catalog_price_choice', () => {
  it.each([
    ['our prices 120 and 95: the 95 level', { priceLevels: [level(120), level(95, { groupName: 'II' })], magazinePrice: 50 },
      { price: 95, label: 'Мебели АД · II — our price' }],
    ['equal our prices: the first', { priceLevels: [level(95, { groupName: 'I' }), level(95, { groupName: 'II' })] },
      { price: 95, label: 'Мебели АД · I — our price' }],
    ['a level without firm or group', { priceLevels: [level(80, { firmName: null, groupName: null })] },
      { price: 80, label: 'firm ·  — our price' }],
    ['no our price above 0: the shop price', { priceLevels: [level(0)], magazinePrice: 70, price: 99 },
      { price: 70, label: 'shop price' }],
    ['a brand price in euro', { price: 99, currency: 'EUR' }, { price: 99, label: 'brand price' }],
    ['a brand price in leva, in euro', { price: 195.583, currency: 'BGN' }, { price: 100, label: 'brand price' }],
    ['a brand price in dollars is not offered', { price: 99, currency: 'USD' }, null],
    ['no price at all', { priceLevels: [], magazinePrice: null, price: 0 }, null],
  ])('%s', (_, product, choice) => {
    expect(catalog_price_choice(product)).toEqual(choice);
  });

  it('offers every price in order, with cost, shop and brand price', () => {
    const product = {
      priceLevels: [level(120, { firmCode: 'MA-7', purchasePrice: 60 }), level(0), level(95, { groupName: '' })],
      magazinePrice: 130, price: 195.583, currency: 'BGN',
    };
    expect(price_choices(product).map((c) => [c.price, c.label, c.text.replace(/\u00a0/g, ' ')])).toEqual([
      [120, 'Мебели АД · group III · MA-7', 'Мебели АД · group III · MA-7 — 120 € (cost 60 €)'],
      [95, 'Мебели АД · group —', 'Мебели АД · group — — 95 € (cost 0 €)'],
      [130, 'shop price', 'shop price — 130 €'],
      [100, 'brand price', 'brand price — 100 €'],
    ]);
    expect(price_choices({ price: 10, currency: 'USD' })).toEqual([]);
  });
});

describe('the sale', () => {
  it.each([
    ['199.99 at 12.5 %', 199.99, '12.5', 174.99],
    ['1.15 at 50 % rounds the half cent up', 1.15, '50', 0.58],
    ['a discount of 150 counts as 100', 150, '150', 0],
    ['an empty discount counts as 0', 150, '', 150],
    ['a discount that is not a number counts as 0', 20, 'abc', 20],
    ['a negative discount counts as 0', 20, '-5', 20],
  ])('%s', (_, price, discount, amount) => {
    expect(sell_amount(price, discount)).toBe(amount);
  });

  it.each([['', 0], ['12.5', 12.5], ['150', 100], ['-1', 0], ['x', 0]])('discount %j is %j %', (text, d) => {
    expect(discount_percent(text)).toBe(d);
  });

  it('writes euro with at most two decimals, in the interface language (Bulgarian here)', () => {
    expect([euro_text(174.99), euro_text(0), euro_text(1234.5), euro_text(0.005)].map((t) => t.replace(/\u00a0/g, ' ')))
      .toEqual(['174,99 €', '0 €', '1234,5 €', '0,01 €']);
  });

  it('builds the one-line order', () => {
    expect(build_sell_order('a@b.bg', 174.99, 'r1', 'p1')).toEqual({
      customerEmail: 'a@b.bg', amount: 174.99, currency: 'EUR', requestId: 'r1',
      lines: [{ productId: 'p1', qty: 1, unitPrice: 174.99 }],
    });
  });
});

describe('the listing', () => {
  const categories = [
    { categoryId: 'sofas', name: 'Дивани', parentId: null },
    { categoryId: 'corner', name: 'Ъглови', parentId: 'sofas' },
    { categoryId: 'modular', name: 'Модулни', parentId: 'corner' },
    { categoryId: 'beds', name: 'Легла', parentId: null },
  ];
  const products = [
    { productId: 'p1', code: 'HDK-1', name: 'Диван Алфа', categoryId: 'modular', categoryName: 'Модулни', modelName: 'Alpha' },
    { productId: 'p2', code: 'HDK-2', name: 'Легло Бета', categoryId: 'beds', categoryName: 'Легла', fabricName: 'Велур' },
    { productId: 'p3', code: 'HDK-3', name: 'Стар', categoryId: 'sofas', deleted: true },
  ];
  const ids = (model, search, category) => listed_products(model, search, category).map((p) => p.productId);

  it.each([
    ['everything not deleted', '', null, ['p1', 'p2']],
    ['a parent takes all its descendants', '', 'sofas', ['p1']],
    ['a search in Cyrillic capitals', 'ВЕЛУР', null, ['p2']],
    ['a search by model and category together', 'alpha модулни', null, ['p1']],
    ['a search that matches nothing', 'zzz', null, []],
  ])('%s', (_, search, category, listed) => {
    expect(ids({ categories, products }, search, category)).toEqual(listed);
  });

  it('makes categories from the products when there are none', () => {
    expect(catalog_categories({ categories: [], products })).toEqual([
      { categoryId: 'modular', name: 'Модулни', parentId: null },
      { categoryId: 'beds', name: 'Легла', parentId: null },
    ]);
  });
});
