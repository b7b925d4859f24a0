// The customers derived from the orders, and the page that shows them.
import { describe, expect, it } from 'vitest';
import { start_pages } from '../page.js';
import { install_recording_bridge } from '../recording_bridge.js';
import { format_date, group_customers } from '../../src/sales/customers.js';

const order = (orderId, customerEmail, updatedAt, extra = {}) => ({
  orderId, customerEmail, updatedAt, createdAt: updatedAt, amount: 10, currency: 'EUR', status: 'created', ...extra,
});

describe('group_customers', () => {
  it('joins e-mails that differ in letter case and spaces, and leaves out orders without one', () => {
    const customers = group_customers([
      order('o1', ' Ana@X.bg ', '2026-03-01T10:00:00Z'),
      order('o2', 'ana@x.bg', '2026-03-05T10:00:00Z', { createdAt: '2026-03-04T10:00:00Z' }),
      order('o3', '   ', '2026-03-09T10:00:00Z'),
      order('o4', null, '2026-03-09T10:00:00Z'),
    ]);
    expect(customers.map((c) => [c.email, c.orders.map((o) => o.orderId), c.firstAt, c.lastAt])).toEqual([
      ['ana@x.bg', ['o2', 'o1'], '2026-03-01T10:00:00Z', '2026-03-05T10:00:00Z'],
    ]);
  });

  it.each([
    ['one cancelled order: no value, 0 active, 1 cancelled', [order('o1', 'a@x.bg', 't1', { status: 'cancelled' })],
      [], 0, 1],
    ['EUR and BGN: both sums, the larger first', [
      order('o1', 'a@x.bg', 't1', { amount: 30 }),
      order('o2', 'a@x.bg', 't2', { amount: 100, currency: 'BGN' }),
      order('o3', 'a@x.bg', 't3', { amount: 20 }),
      order('o4', 'a@x.bg', 't4', { amount: 999, status: 'cancelled' }),
    ], [['BGN', 100], ['EUR', 50]], 3, 1],
  ])('%s', (_, orders, totals, active, cancelled) => {
    const [customer] = group_customers(orders);
    expect([customer.totals, customer.active, customer.cancelled]).toEqual([totals, active, cancelled]);
  });

  it('sorts customers by their last update and takes the webshop name and phone', () => {
    const customers = group_customers([
      order('o1', 'old@x.bg', '2026-01-01T00:00:00Z'),
      order('o2', 'new@x.bg', '2026-02-01T00:00:00Z', { source: 'webshop' }),
      order('o3', 'new@x.bg', '2026-01-15T00:00:00Z', { source: 'webshop', customerName: 'Ана', customerPhone: '0888' }),
    ]);
    expect(customers.map((c) => c.email)).toEqual(['new@x.bg', 'old@x.bg']);
    expect([customers[0].webshopOrders.length, customers[0].webshopName, customers[0].webshopPhone]).toEqual([2, 'Ана', '0888']);
    expect([customers[1].webshopName, customers[1].webshopPhone]).toEqual([null, null]);
  });

  it.each([['not a time', 'not a time'], ['', ''], [null, null]])('format_date keeps %j', (value, shown) => {
    expect(format_date(value)).toBe(shown);
  });
});

describe('the customers page', () => {
  const $ = (id) => document.getElementById(id);

  async function open(orders) {
    install_recording_bridge({});
    const { shell } = await start_pages();
    const store = await import('../../src/ui_store.js');
    const entry = await import('../../src/sales/customers_entry.js');
    const seed = (list) => store.seed_model({ projection: { orders: list, revisions: [] }, emitId: 1 });
    seed(orders);
    shell.show_view('customers');
    const page = await entry.load_customers_page();
    page.renderCustomers(store.current_model());
    page.show();
    return { page, seed, model: () => store.current_model() };
  }

  it('lists customers, opens a dossier and closes it when the customer is gone', async () => {
    const webshop = order('w1', 'a@x.bg', '2026-03-02T00:00:00Z', {
      source: 'webshop', discountCode: 'SPRING10', discount: 5, status: 'cancelled', cancelReason: 'отказ',
    });
    const { page, seed, model } = await open([order('o1', 'a@x.bg', '2026-03-01T00:00:00Z'), webshop]);
    expect($('cust-count').textContent).toBe('1');
    expect($('cust-body').querySelector('button').textContent).toBe('a@x.bg');
    $('cust-body').querySelector('button').click();
    expect($('cust-dossier').open).toBe(true);
    expect($('cust-orders-body').querySelectorAll('tr')[0].children).toHaveLength(4);
    const shop_row = $('cust-webshop-body').querySelector('tr');
    expect(shop_row.children[2].textContent).toMatch(/^SPRING10 \(EUR\s5\.00\)$/);
    const chip = shop_row.querySelector('.chip');
    expect([chip.textContent, chip.title]).toEqual(['cancelled', 'отказ']);
    seed([order('o9', 'b@x.bg', '2026-03-03T00:00:00Z')]);
    page.renderCustomers(model());
    expect($('cust-dossier').open).toBe(false);
    expect($('cust-body').querySelector('button').textContent).toBe('b@x.bg');
  });

  it('shows the empty text without orders', async () => {
    await open([]);
    expect([$('cust-count').textContent, $('cust-empty').hidden]).toEqual(['0', false]);
  });
});
