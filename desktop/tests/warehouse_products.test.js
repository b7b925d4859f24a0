// The products page: what a row shows and offers, the table's filters,
// drop-downs and paging, and the checks of its flows before they send.
import { beforeEach, describe, expect, it } from 'vitest';
import { install_recording_bridge } from './recording_bridge.js';
import { start_pages } from './page.js';
import {
  firm_key, menu_items, model_fabric_text, price_text, product_status, qty_filter_keeps,
} from '../src/warehouse/products/product_rows.js';

const $ = (id) => document.getElementById(id);
// happy-dom has no rows and cells collections.
const rows = () => [...$('warehouse-body').children];
const cells = (row) => [...row.children];

describe('a product row', () => {
  it.each([
    ['no report', {}, null],
    ['returned', { returnedAt: 'r1', returnedBy: 'Ива' }, ['Върната', 'warn', 'returned r1 by Ива — —']],
    ['damaged over returned', { returnedAt: 'r1', damagedAt: 'd1', damagedDescription: 'ъгъл' },
      ['Повредена', 'warn', 'damaged d1 by — — ъгъл']],
    ['stale over damaged', { damagedAt: 'd1', staledAt: 's1', staledBy: 'Склад', staledReason: 'стои' },
      ['Залежала', 'warn', 'stale s1 by Склад — стои']],
    ['a sellable re-offer clears the report chip', { damagedAt: 'd1', reofferedAt: 'o1', reofferOutcome: 'sellable' }, null],
    ['a scrapped re-offer', { damagedAt: 'd1', reofferedAt: 'o1', reofferOutcome: 'scrapped' },
      ['Бракуван', 'danger', 'scrapped o1 — —']],
  ])('status: %s', (_, product, chip) => {
    const status = product_status(product);
    expect(status && [status.label, status.tone, status.title]).toEqual(chip);
  });

  it.each([
    ['a fresh product', {}, ['Select', 'Edit', 'Category', '+Stock', '−Stock', 'Върната', 'Повредена', 'Залежала',
      'Price', '→Mag', 'Assign', 'Delete']],
    ['a damaged one', { damagedAt: 'd1' }, ['Select', 'Edit', 'Category', '+Stock', '−Stock', 'Върната', 'Залежала',
      'Повторно предлагане', 'Price', '→Mag', 'Assign', 'Delete']],
    ['a sellable re-offer', { damagedAt: 'd1', reofferedAt: 'o1', reofferOutcome: 'sellable' },
      ['Select', 'Edit', 'Category', '+Stock', '−Stock', 'Върната', 'Залежала', 'Отчети повторна продажба', 'Price',
        '→Mag', 'Assign', 'Delete']],
    ['a scrapped re-offer', { damagedAt: 'd1', reofferedAt: 'o1', reofferOutcome: 'scrapped' },
      ['Select', 'Edit', 'Category', '+Stock', '−Stock', 'Върната', 'Залежала', 'Price', '→Mag', 'Assign', 'Delete']],
    ['a deleted one', { deleted: true, returnedAt: 'r1' },
      ['Select', 'Edit', 'Category', '+Stock', '−Stock', 'Price', '→Mag', 'Assign']],
  ])('menu: %s', (_, product, keys) => {
    expect(menu_items(product).map((item) => item.key)).toEqual(keys);
  });

  it.each([
    [0, [true, false, true]], [3, [true, true, false]], [-2, [true, false, false]],
  ])('quantity %i: all, in stock, out of stock', (qty, kept) => {
    expect(['', 'in', 'out'].map((filter) => qty_filter_keeps({ qty }, filter))).toEqual(kept);
  });

  it.each([
    [{ modelName: 'Верона', fabricName: 'Кадифе', exactColor: 'Сив', colorTagName: 'сиво' }, 'Верона · Кадифе / Сив'],
    [{ fabricName: 'Кадифе', colorTagName: 'сиво' }, 'Кадифе / сиво'],
    [{ modelName: 'Верона', exactColor: '' }, 'Верона'],
    [{ modelName: null, fabricName: '' }, '—'],
  ])('model · fabric of %j', (product, text) => {
    expect(model_fabric_text(product)).toBe(text);
  });

  it('takes the firm from the fabric variant without a firmId, and prices with two decimals', () => {
    const variants = new Map([['v-1', { producerFirmId: 'f-2' }]]);
    expect([firm_key({ firmId: 'f-1', fabricVariantId: 'v-1' }, variants), firm_key({ fabricVariantId: 'v-1' }, variants),
      firm_key({ fabricVariantId: 'v-9' }, variants)]).toEqual(['f-1', 'f-2', null]);
    expect([price_text({ price: 1290, currency: 'EUR' }), price_text({ price: 5, currency: '' })])
      .toEqual(['1290.00 EUR', '—']);
  });
});

const product = (n, extra = {}) => ({
  productId: `p-${String(n).padStart(3, '0')}`, code: `BRV-${String(n).padStart(3, '0')}`, name: `Диван ${n}`,
  deleted: false, qty: 1, price: 100, currency: 'EUR', ...extra,
});

const MODEL = {
  products: [
    product(1, { name: '<b>Верона</b>', categoryId: 'c-1', firmId: 'f-1' }),
    product(2, { fabricVariantId: 'v-1', qty: 0, categoryId: 'c-gone' }),
    product(3, { deleted: true, firmId: 'f-3', qty: -2, categoryName: 'Стара' }),
  ],
  categories: [{ categoryId: 'c-1', name: 'Дивани' }],
  firms: [{ firmId: 'f-1', name: 'Мебел Стил' }, { firmId: 'f-2', name: 'Дом и Уют' }, { firmId: 'f-3', name: 'Архив' }],
  fabricVariants: [{ variantId: 'v-1', producerFirmId: 'f-2' }],
  tenants: [],
};

describe('the products table', () => {
  let utils;
  let bridge;

  beforeEach(async () => {
    bridge = install_recording_bridge();
    await start_pages('warehouse/warehouse_pages');
    utils = await import('../src/warehouse/page_utils.js');
    utils.set_warehouse_hydrated(true);
  });

  const codes = () => rows().map((row) => row.children[0].textContent);
  const options = (id) => [...$(id).options].map((o) => [o.value, o.textContent]);
  const choose = (id, value) => {
    $(id).value = value;
    $(id).dispatchEvent(new Event('change'));
  };

  it('lists live products, keeps names as text and offers every key that occurs', () => {
    utils.set_warehouse_model(MODEL);
    expect(codes()).toEqual(['BRV-001', 'BRV-002']);
    expect($('warehouse-count').textContent).toBe('2');
    const first = rows()[0];
    expect(first.children[1].textContent).toBe('<b>Верона</b>');
    expect(first.querySelector('b')).toBeNull();
    expect(cells(first).slice(4, 8).map((c) => c.textContent)).toEqual(['Дивани', 'Мебел Стил', '100.00 EUR', '1']);
    expect(rows()[1].children[4].textContent).toBe('c-gone');
    expect(options('wh-filter-category')).toEqual([['', 'Category: all'], ['c-1', 'Дивани'], ['c-gone', 'c-gone']]);
    expect(options('wh-filter-firm')).toEqual([['', 'Firm: all'], ['f-3', 'Архив'], ['f-2', 'Дом и Уют'],
      ['f-1', 'Мебел Стил']]);
  });

  it('filters by firm through the variant, by quantity, by search, and shows deleted ones on request', () => {
    utils.set_warehouse_model(MODEL);
    choose('wh-filter-firm', 'f-2');
    expect(codes()).toEqual(['BRV-002']);
    choose('wh-filter-firm', '');
    choose('wh-filter-qty', 'out');
    expect(codes()).toEqual(['BRV-002']);
    $('wh-show-deleted').checked = true;
    $('wh-show-deleted').dispatchEvent(new Event('change'));
    expect(codes()).toEqual(['BRV-002']);
    choose('wh-filter-qty', '');
    expect(codes()).toEqual(['BRV-001', 'BRV-002', 'BRV-003']);
    expect(cells(rows()[2]).map((c) => c.textContent).slice(4, 8))
      .toEqual(['Стара', 'Архив', '100.00 EUR', 'deleted']);
    $('wh-product-search').value = 'brv-001 <B>';
    $('wh-product-search').dispatchEvent(new Event('input'));
    expect(codes()).toEqual(['BRV-001']);
  });

  it('keeps a filter choice through a rebuild while its key is offered', () => {
    utils.set_warehouse_model(MODEL);
    choose('wh-filter-category', 'c-1');
    const select = $('wh-filter-category');
    const kept_option = select.options[1];
    utils.set_warehouse_model({ ...MODEL, products: [...MODEL.products] });
    expect(select.options[1]).toBe(kept_option);
    utils.set_warehouse_model({ ...MODEL, products: [product(4, { categoryId: 'c-1' }), product(5, { categoryId: 'c-7' })] });
    expect([select.value, codes()]).toEqual(['c-1', ['BRV-004']]);
    utils.set_warehouse_model({ ...MODEL, products: [product(5, { categoryId: 'c-7' })] });
    expect([select.value, codes()]).toEqual(['', ['BRV-005']]);
  });

  it('pages 120 products by 50 and returns to page 1 on a new search', () => {
    const many = { ...MODEL, products: Array.from({ length: 120 }, (_, i) => product(i + 1)) };
    utils.set_warehouse_model(many);
    const body = $('warehouse-body');
    expect(rows()).toHaveLength(51);
    expect(body.querySelector('.pager .mono').textContent).toBe('page 1 / 3 · 120 rows');
    body.querySelector('.pager button:last-child').click();
    expect(codes()[0]).toBe('BRV-051');
    $('wh-product-search').value = 'BRV';
    $('wh-product-search').dispatchEvent(new Event('input'));
    expect(codes()[0]).toBe('BRV-001');
  });

  it('shows skeleton rows while not hydrated and the empty text once hydrated', () => {
    utils.set_warehouse_hydrated(false);
    utils.set_warehouse_model({ ...MODEL, products: [] });
    expect([$('warehouse-empty').hidden, rows().length, rows()[0].children.length])
      .toEqual([true, 12, 9]);
    utils.set_warehouse_hydrated(true);
    expect([$('warehouse-empty').hidden, rows().length]).toEqual([false, 0]);
  });

  it('marks the selected row and refuses Revoke assortment before any Select', async () => {
    utils.set_warehouse_model({ ...MODEL, tenants: [{ tenantId: 'm-1', name: 'Магазин', tenantType: 'magazine' }] });
    $('wh-revoke-btn').click();
    await new Promise((resolve) => { setTimeout(resolve, 0); });
    expect($('warehouse-error').textContent).toBe('revoke: click Select on a product row first');
    expect($('flow-dialog').open).toBe(false);
    const row = rows()[1];
    row.querySelector('.row-actions-wrap > button').click();
    row.querySelector('.row-actions-menu button').click();
    expect(rows().map((r) => r.classList.contains('selected'))).toEqual([false, true]);
    expect(bridge.calls.filter((c) => c.command !== 'listen')).toEqual([]);
  });
});
