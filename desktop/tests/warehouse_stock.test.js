// The stock pages: transfers, the movement history and its search, the
// inventory count, and the cross-tenant report.
import { beforeEach, describe, expect, it } from 'vitest';
import { install_recording_bridge } from './recording_bridge.js';
import { start_pages } from './page.js';

let utils;
let stock;
let count;
let bridge;
const $ = (id) => document.getElementById(id);
const rows_of = (body) => [...$(body).children];
const texts = (body) => rows_of(body).map((row) => [...row.children].map((c) => c.textContent));

const PRODUCTS = [
  { productId: 'aaaaaaaa-0000-4000-8000-000000000001', code: 'BRV-001', name: 'Диван Лина', qty: 10, deleted: false },
  { productId: 'bbbbbbbb-0000-4000-8000-000000000002', code: '', name: '', qty: 4, deleted: false },
  { productId: 'cccccccc-0000-4000-8000-000000000003', code: 'OLD', name: 'Стар', qty: 1, deleted: true },
];

async function start(answers = {}) {
  bridge = install_recording_bridge(answers);
  await start_pages('warehouse/warehouse_pages');
  utils = await import('../src/warehouse/page_utils.js');
  stock = await import('../src/warehouse/stock_pages.js');
  count = await import('../src/warehouse/inventory_count.js');
  utils.set_warehouse_hydrated(true);
  bridge.calls.length = 0;
}

function show(view, model) {
  utils.set_warehouse_view(view);
  utils.set_warehouse_model(model);
}

describe('movements', () => {
  const model = {
    products: PRODUCTS,
    movements: [
      { movementId: 'm3', at: '2026-03-01T10:20:30Z', productId: PRODUCTS[0].productId, qty: 5, kind: 'receive',
        source: null, destination: 'warehouse' },
      { movementId: 'm2', at: 'yesterday', productId: 'ffffffff-9999', qty: -2, kind: 'dispatch', source: 'warehouse',
        destination: 'magazine-plovdiv' },
      { movementId: 'm1', at: '2026-02-01T08:00:00Z', productId: PRODUCTS[1].productId, qty: 0, kind: 'recount',
        source: 'magazine-varna' },
    ],
  };

  beforeEach(() => start());

  it('shows signed quantities, the location and kind labels, and an unreadable time as given', () => {
    show('wh-movements', model);
    const rows = texts('warehouse-movements-body');
    expect(rows.map((r) => r.slice(1))).toEqual([
      ['BRV-001 — Диван Лина', '+5', '', 'Warehouse', 'Receive'],
      ['ffffffff', '-2', 'Warehouse', 'magazine-plovdiv', 'Dispatch'],
      ['', '0', 'magazine-varna', '', 'recount'],
    ]);
    expect(rows[0][0]).toBe(new Intl.DateTimeFormat(undefined, {
      year: '2-digit', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
    }).format(new Date('2026-03-01T10:20:30Z')));
    expect(rows[1][0]).toBe('yesterday');
  });

  it.each([
    ['the stored location "warehouse", although it shows translated', 'warehouse', ['m3', 'm2']],
    ['a product name in any case', 'ДИВАН', ['m3']],
    ['a product code', 'brv-001', ['m3']],
    ['a kind as stored, not as shown', 'recount', ['m1']],
    ['nothing for blanks', '   ', ['m3', 'm2', 'm1']],
  ])('the search finds %s', (_, query, ids) => {
    expect(stock.filter_movements(model, query).map((m) => m.movementId)).toEqual(ids);
  });

  it('filters as the operator types, with the empty line when nothing is kept', () => {
    show('wh-movements', model);
    const search = $('wh-movement-search');
    search.value = 'plovdiv';
    search.dispatchEvent(new Event('input'));
    expect(texts('warehouse-movements-body').map((r) => r[4])).toEqual(['magazine-plovdiv']);
    expect($('warehouse-movements-empty').hidden).toBe(true);
    search.value = 'nothing like it';
    search.dispatchEvent(new Event('input'));
    expect(rows_of('warehouse-movements-body')).toHaveLength(0);
    expect($('warehouse-movements-empty').hidden).toBe(false);
  });
});

describe('transfers', () => {
  beforeEach(() => start());

  it('shortens ids and writes the lines as product × quantity', () => {
    show('wh-transfers', { transfers: [{ transferId: '12345678-aaaa', magazine: 'magazine-plovdiv', status: 'requested',
      lines: [['aaaaaaaa-0000', 2], ['bbbbbbbb-1111', 1]] }] });
    expect(texts('warehouse-transfers-body')).toEqual([['12345678', 'magazine-plovdiv', 'aaaaaaaa×2, bbbbbbbb×1', 'requested']]);
    expect($('warehouse-transfers-empty').hidden).toBe(true);
  });

  it('shows skeleton rows instead of the empty line until the first replay is done', () => {
    utils.set_warehouse_hydrated(false);
    show('wh-transfers', { transfers: [] });
    expect($('warehouse-transfers-empty').hidden).toBe(true);
    expect($('warehouse-transfers-body').querySelector('.wh-skeleton-row')).not.toBeNull();
    utils.set_warehouse_hydrated(true);
    expect($('warehouse-transfers-empty').hidden).toBe(false);
  });
});

describe('report', () => {
  beforeEach(() => start());

  it.each([
    [1234.5, 'EUR', '1234.50 EUR'],
    [0, 'BGN', '0.00 BGN'],
    ['99.999', 'EUR', '100.00 EUR'],
  ])('writes the sales amount %s %s as %s', (amount, currency, text) => {
    expect(stock.sales_amount(amount, currency)).toBe(text);
  });

  it.each([
    ['magazine-varna:aaaa', { tenant: 'magazine-varna', productId: 'aaaa' }],
    ['magazine-varna:aaaa:lot-7', { tenant: 'magazine-varna', productId: 'aaaa' }],
    ['no-colon', { tenant: 'no-colon', productId: '' }],
    [':aaaa', { tenant: '', productId: 'aaaa' }],
  ])('splits the stock key %s', (key, parts) => {
    expect(stock.split_stock_key(key)).toEqual(parts);
  });

  it('names the stock products it knows, in the object\'s key order', () => {
    show('wh-report', {
      products: PRODUCTS,
      reportSales: [{ orderId: 'abcdef012345', tenant: 'magazine-varna', amount: 1234.5, currency: 'EUR' }],
      reportStock: { [`magazine-varna:${PRODUCTS[0].productId}`]: 3, 'magazine-varna:dddddddd-4444': 7, 'broken-key': 1 },
    });
    expect(texts('report-sales-body')).toEqual([['magazine-varna', 'abcdef01', '1234.50 EUR']]);
    expect(texts('report-stock-body')).toEqual([
      ['magazine-varna', 'Диван Лина', '3'], ['magazine-varna', 'dddddddd', '7'], ['broken-key', '', '1'],
    ]);
    expect([$('report-sales-empty').hidden, $('report-stock-empty').hidden]).toEqual([true, true]);
  });
});

describe('inventory count', () => {
  const model = { products: PRODUCTS };
  const input_of = (code) => rows_of('warehouse-count-body')
    .find((row) => row.children[0].textContent.startsWith(code)).querySelector('input');
  const type = (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input'));
    return input.closest('tr').children[3].textContent;
  };

  it.each([
    ['7 on a stock of 10', ['7'], [['p', 7]], '-3'],
    ['12 on a stock of 10', ['12'], [['p', 12]], '2'],
    ['2.5 after 7', ['7', '2.5'], [['p', 7]], '-3'],
    ['-1 after 7', ['7', '-1'], [['p', 7]], '-3'],
    ['text after 7', ['7', 'abc'], [['p', 7]], '-3'],
    ['an emptied field', ['7', ' '], [], ''],
  ])('takes %s', (_, typed, counted, difference) => {
    const entries = new Map();
    for (const text of typed) count.apply_count_input(entries, 'p', text);
    expect([...entries]).toEqual(counted);
    expect(count.count_difference(entries.get('p'), 10)).toBe(difference);
  });

  it('keeps a product\'s first place when its count changes', () => {
    const entries = new Map();
    for (const [id, text] of [['a', '1'], ['b', '2'], ['a', '3']]) count.apply_count_input(entries, id, text);
    expect([...entries.keys()]).toEqual(['a', 'b']);
  });

  describe('on the page', () => {
    beforeEach(() => start({ wh_stock_count_complete: (args) => {
      if (args.counted.length === 0) throw 'counted must not be empty';
      return { id: 'receipt' };
    } }));

    it('lists the live products once started, and sends only the entered lines', async () => {
      show('wh-count', model);
      expect($('warehouse-count-empty').hidden).toBe(false);
      expect([$('wh-count-start').hidden, $('wh-count-complete').hidden]).toEqual([false, true]);
      $('wh-count-start').click();
      expect(texts('warehouse-count-body').map((r) => r.slice(0, 2))).toEqual([['BRV-001 — Диван Лина', '10'], ['bbbbbbbb', '4']]);
      expect(input_of('BRV-001').getAttribute('aria-label')).toBe('Counted quantity');
      expect(type(input_of('BRV-001'), '7')).toBe('-3');
      expect(count.count_has_entries()).toBe(true);
      $('wh-count-complete').click();
      await vi_settle();
      const call = bridge.calls.find((c) => c.command === 'wh_stock_count_complete');
      expect(call.args.counted).toEqual([{ productId: PRODUCTS[0].productId, qty: 7 }]);
      expect(call.args.countId).toMatch(/^[0-9a-f-]{36}$/);
      expect($('wh-count-status').textContent).toBe('Count completed — the corrections appear in the movement history.');
      expect($('wh-count-start').hidden).toBe(false);
      expect(count.count_has_entries()).toBe(false);
    });

    it('keeps the count and its id after a refusal', async () => {
      show('wh-count', model);
      $('wh-count-start').click();
      $('wh-count-complete').click();
      await vi_settle();
      expect($('wh-count-status').textContent).toBe('The count could not be completed. counted must not be empty');
      type(input_of('BRV-001'), '3');
      $('wh-count-complete').click();
      await vi_settle();
      const [first, second] = bridge.calls.filter((c) => c.command === 'wh_stock_count_complete');
      expect(second.args.countId).toBe(first.args.countId);
      expect(second.args.counted).toEqual([{ productId: PRODUCTS[0].productId, qty: 3 }]);
    });

    it('turns the page from a focused pager button', () => {
      const many = Array.from({ length: 51 }, (_, i) => ({
        productId: `p-${String(i).padStart(2, '0')}`, code: `C-${String(i).padStart(2, '0')}`, name: 'Диван', qty: 1,
      }));
      show('wh-count', { products: many });
      $('wh-count-start').click();
      const next = $('warehouse-count-body').querySelector('.pager button:last-child');
      next.focus();
      next.click();
      expect(texts('warehouse-count-body')[0][0]).toBe('C-50 — Диван');
    });

    it('leaves the table alone while an input has the focus', () => {
      show('wh-count', model);
      $('wh-count-start').click();
      const input = input_of('BRV-001');
      input.focus();
      type(input, '9');
      utils.set_warehouse_model({ products: [...PRODUCTS, { productId: 'new', code: 'NEW', name: 'Нов', qty: 1 }] });
      expect(input_of('BRV-001')).toBe(input);
      expect(rows_of('warehouse-count-body')).toHaveLength(2);
      input.blur();
      utils.warehouse_redraw();
      expect(rows_of('warehouse-count-body')).toHaveLength(3);
      expect(input_of('BRV-001').value).toBe('9');
    });
  });
});

// Lets the pending calls and their answers run.
async function vi_settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
