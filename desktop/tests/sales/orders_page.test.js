// The orders page in happy-dom with a recording bridge: the list's filter,
// the basket, the Make Order attempt as a table of receipts and outbox
// events, the detail's documents and the cancel dialog.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { start_pages } from '../page.js';
import { install_recording_bridge } from '../recording_bridge.js';

const $ = (id) => document.getElementById(id);
const flush = () => new Promise((resolve) => { setTimeout(resolve, 0); });

let bridge;
let orders;
let store;
let shell;

const receipt = (extra = {}) => ({ id: 'm', subject: 's', streamSequence: 1, queued: false, correlationId: 'c', dataId: null, ...extra });
const ONLINE = {
  create_order: (args) => receipt({ dataId: args.input.requestId }),
  create_deal: receipt(),
  generate_document: receipt(),
};
const OFFLINE = {
  create_order: (args) => receipt({ queued: true, streamSequence: 0, dataId: args.input.requestId }),
  create_deal: receipt({ queued: true, streamSequence: 0 }),
  generate_document: receipt({ queued: true, streamSequence: 0 }),
};

const line = (productId, price, qty = 1, extra = {}) => ({
  productId, name: `Продукт ${productId}`, code: productId.toUpperCase(), fabric: 'Дамаска · сиво', qty, price, currency: 'EUR', ...extra,
});

function seed(projection = {}) {
  store.seed_model({ projection: { orders: [], deals: [], documents: [], products: [], revisions: [], ...projection }, emitId: 1 });
}

async function open_page(answers = ONLINE) {
  bridge = install_recording_bridge(answers);
  ({ shell } = await start_pages());
  store = await import('../../src/ui_store.js');
  const entry = await import('../../src/sales/orders_entry.js');
  const registry = await import('../../src/page_registry.js');
  registry.wire_pages(3);
  seed();
  shell.show_view('orders');
  orders = await entry.load_orders_page();
  for (const action of registry.nav_extras('nav-orders')) action();
  await flush();
  return registry;
}

const sent = () => bridge.calls.filter((c) => c.command !== 'listen').map((c) => c.command);
const modal = () => document.querySelector('.deal-modal');
const field = (name) => modal().querySelector(`[name="${name}"]`);
const fill = (values) => { for (const [name, value] of Object.entries(values)) field(name).value = value; };
const CLIENT = { name: 'Ана Петрова', address: 'ул. Роза 1', email: 'ana@example.bg', deposit: '5' };
const basket = () => orders.draft_lines().map((l) => l.productId);

async function save() {
  modal().querySelector('form').dispatchEvent(new Event('submit', { cancelable: true }));
  await flush();
}
const make_order = () => { document.querySelector('.make-order-btn').click(); };
const command_event = (id, state) => bridge.emit('bus://command', { id, state });

describe('the orders list', () => {
  it.each([
    ['an id prefix', 'ab12', '', true],
    ['an id prefix in capitals, of an id in capitals', 'AB12', '', true],
    ['an id prefix in small letters, of an id in capitals', 'ab12', '', true],
    ['the middle of an id', '12cd', '', false],
    ['a part of the e-mail in any case', 'EXAMPLE', '', true],
    ['a status other than the order\'s', '', 'cancelled', false],
    ['the order\'s status and no search', '  ', 'created', true],
  ])('%s', async (_, search, status, passes) => {
    await open_page();
    expect(orders.order_matches({ orderId: 'AB12CD34', customerEmail: 'Ana@Example.bg', status: 'created' }, search, status))
      .toBe(passes);
  });

  it('counts, filters and offers Cancel only for orders not cancelled', async () => {
    await open_page();
    seed({
      orders: [
        { orderId: 'aaaaaaaa-1', customerEmail: 'a@x.bg', amount: 10, currency: 'EUR', status: 'created' },
        { orderId: 'bbbbbbbb-2', customerEmail: 'b@x.bg', amount: 20, currency: 'EUR', status: 'cancelled', cancelReason: 'грешка' },
      ],
    });
    orders.renderOrders(store.current_model());
    expect($('orders-count').textContent).toBe('2');
    expect($('orders-body').querySelectorAll('[data-order-id]').length).toBe(1);
    expect($('orders-body').querySelector('.chip[data-status="cancelled"]').title).toBe('грешка');
    $('orders-search').value = 'zz';
    $('orders-search').dispatchEvent(new Event('input'));
    expect($('orders-count').textContent).toBe('0 of 2');
    expect($('orders-empty').textContent).toBe('No orders match the current search and status filters.');
    expect($('orders-empty').hidden).toBe(false);
  });
});

describe('the basket', () => {
  it('draws lines, mends quantities and enables Make Order only with lines', async () => {
    await open_page();
    expect(document.querySelector('.make-order-btn').disabled).toBe(true);
    orders.upsertDraft(line('p1', 10, 2, { variant: 'ляв' }));
    expect($('new-orders-body').textContent).toContain('Продукт p1 — ляв');
    expect(document.querySelector('.make-order-btn').disabled).toBe(false);
    expect($('new-orders-empty').hidden).toBe(true);
    const qty = $('new-orders-body').querySelector('.draft-qty');
    for (const [typed, kept] of [['0', 1], ['abc', 1], ['2.6', 3], ['-4', 1]]) {
      qty.value = typed;
      qty.dispatchEvent(new Event('change', { bubbles: true }));
      expect([qty.value, orders.draftQtyOf('p1')]).toEqual([String(kept), kept]);
    }
    $('new-orders-body').querySelector('[data-remove]').click();
    expect(basket()).toEqual([]);
    expect(document.querySelector('.make-order-btn').disabled).toBe(true);
  });
});

describe('unsaved work', () => {
  it('is a basket with lines, a pending attempt, or an open modal with typed text', async () => {
    await open_page({ ...ONLINE, create_deal: () => { throw new Error('refused'); } });
    const { has_unsaved_work } = await import('../../src/unsaved_work.js');
    expect(has_unsaved_work()).toBe(false);
    make_order();
    orders.upsertDraft(line('p1', 10));
    expect(has_unsaved_work()).toBe(true);
    make_order();
    fill(CLIENT);
    await save();
    orders.clearDraft();
    expect(orders.deal_attempt()).not.toBeNull();
    expect(has_unsaved_work()).toBe(true);
  });
});

describe('Make Order', () => {
  it('sends the order, the deal and the contract, then leaves only the lines it took', async () => {
    await open_page();
    orders.upsertDraft(line('p1', 199.99, 3));
    make_order();
    expect(modal().open).toBe(true);
    fill({ ...CLIENT, deposit: '420' });
    await save();
    expect(sent()).toEqual(['create_order', 'create_deal', 'generate_document']);
    const [order, deal, generate] = bridge.calls.filter((c) => c.command !== 'listen');
    expect(order.args.input).toEqual({
      customerEmail: 'ana@example.bg', amount: 599.97, currency: 'EUR', requestId: order.args.input.requestId, lines: [],
    });
    expect(deal.args.input).toMatchObject({
      orderId: order.args.input.requestId, total: '599.97', deposit: '420.00',
      lines: [{ productId: 'p1', qty: 3, unitPrice: '199.99', lineTotal: '599.97' }],
    });
    expect(generate.args).toEqual({ dealId: deal.args.input.dealId, docType: 'contract' });
    expect(modal().open).toBe(false);
    expect(basket()).toEqual([]);
    expect(orders.deal_attempt()).toBeNull();
    expect(document.querySelector('.deal-docs-dialog').open).toBe(true);
  });

  it('shows the form errors joined and sends nothing', async () => {
    await open_page();
    orders.upsertDraft(line('p1', 10));
    make_order();
    fill({ name: '', address: ' ', email: 'x@y', deposit: '5' });
    await save();
    expect(sent()).toEqual([]);
    expect(modal().querySelector('.form-error').textContent)
      .toBe('The client name is required. The address is required. A valid email is required.');
  });

  it('warns of a small deposit as it is typed', async () => {
    await open_page();
    orders.upsertDraft(line('p1', 100));
    make_order();
    fill({ ...CLIENT, deposit: '0' });
    field('deposit').dispatchEvent(new Event('input'));
    expect(modal().querySelector('.deal-remainder').textContent).toBe('Remainder: 100.00 EUR.');
    expect(modal().querySelector('.deal-warning').hidden).toBe(false);
  });

  it('fails without an order id in the receipt and keeps the attempt', async () => {
    await open_page({ ...ONLINE, create_order: receipt() });
    orders.upsertDraft(line('p1', 10));
    make_order();
    fill(CLIENT);
    await save();
    expect(modal().querySelector('.form-error').textContent).toBe('the order publish returned no orderId');
    expect(orders.deal_attempt()).toMatchObject({ stage: 'order', orderId: null });
  });

  // Opens the page with a backend that refuses every deal until the
  // function it gives back is called.
  async function open_page_refusing_deals() {
    let refuse = true;
    await open_page({
      ...ONLINE,
      create_deal: () => {
        if (refuse) throw new Error('client.name must be 1-200 characters');
        return receipt();
      },
    });
    return () => { refuse = false; };
  }

  it('repeats a refused deal alone, with the same ids and the lines of its order', async () => {
    const accept_deals = await open_page_refusing_deals();
    orders.upsertDraft(line('p1', 10));
    make_order();
    fill({ ...CLIENT, name: 'Я'.repeat(201) });
    await save();
    expect(modal().querySelector('.form-error').textContent).toBe('client.name must be 1-200 characters');
    const first = bridge.calls.find((c) => c.command === 'create_deal').args.input;
    orders.upsertDraft(line('p2', 99));
    fill({ name: 'Ана', email: 'other@example.bg' });
    accept_deals();
    make_order();
    expect(field('email').value).toBe('ana@example.bg');
    expect(field('email').readOnly).toBe(true);
    fill({ deposit: '5' });
    await save();
    expect(sent()).toEqual(['create_order', 'create_deal', 'create_deal', 'generate_document']);
    const second = bridge.calls.filter((c) => c.command === 'create_deal')[1].args.input;
    expect([second.dealId, second.orderId, second.customerEmail]).toEqual([first.dealId, first.orderId, 'ana@example.bg']);
    expect(second.lines.map((l) => l.productId)).toEqual(['p1']);
    expect(second.client.name).toBe('Ана');
    expect(basket()).toEqual(['p2']);
  });

  it('makes a resumed deal of its order\'s lines, not of the basket edited since', async () => {
    const accept_deals = await open_page_refusing_deals();
    orders.upsertDraft(line('p1', 199.99, 3));
    make_order();
    fill({ ...CLIENT, name: 'Я'.repeat(201), deposit: '419.98' });
    await save();
    expect(modal().querySelector('.form-error').textContent).toBe('client.name must be 1-200 characters');
    modal().querySelector('.deal-cancel').click();
    const qty = $('new-orders-body').querySelector('.draft-qty');
    qty.value = '1';
    qty.dispatchEvent(new Event('change', { bubbles: true }));
    expect(orders.draftQtyOf('p1')).toBe(1);
    accept_deals();
    make_order();
    expect(modal().querySelector('.deal-total').textContent).toBe('Total: 599.97 EUR');
    expect(field('email').readOnly).toBe(true);
    fill({ name: 'Ана', deposit: '419.98' });
    await save();
    expect(modal().querySelector('.form-error').textContent).toBe('');
    expect(sent()).toEqual(['create_order', 'create_deal', 'create_deal', 'generate_document']);
    const [order] = bridge.calls.filter((c) => c.command === 'create_order');
    expect(order.args.input.amount).toBe(599.97);
    const deal = bridge.calls.filter((c) => c.command === 'create_deal')[1].args.input;
    expect(deal).toMatchObject({
      subtotal: '599.97', total: '599.97', deposit: '419.98',
      lines: [{ productId: 'p1', qty: 3, unitPrice: '199.99', lineTotal: '599.97' }],
    });
    // The line changed since the order is not the order's: it stays for the operator.
    expect(orders.draft_lines().map((l) => [l.productId, l.qty])).toEqual([['p1', 1]]);
  });

  // After a queued success: the outbox event of the order, what the basket
  // keeps, and what the next Save sends.
  it.each([
    ['"applied" removes only the copied lines', 'applied', ['p2'], null, []],
    ['"failed" lets the next Save send the order alone', 'failed', ['p1', 'p2'], 'order', ['create_order']],
    ['"rejected" drops the attempt and keeps the basket', 'rejected', ['p1', 'p2'], undefined, []],
    ['"discarded" drops the attempt and keeps the basket', 'discarded', ['p1', 'p2'], undefined, []],
    ['"sent" changes nothing yet', 'sent', ['p1', 'p2'], 'sent', []],
  ])('%s', async (_, state, kept, stage, resent) => {
    await open_page(OFFLINE);
    orders.upsertDraft(line('p1', 10));
    make_order();
    fill(CLIENT);
    await save();
    const attempt = orders.deal_attempt();
    expect(attempt.stage).toBe('sent');
    expect(modal().open).toBe(false);
    orders.upsertDraft(line('p2', 20));
    make_order();
    expect(modal().open).toBe(false);
    expect(document.querySelector('.make-order-btn').disabled).toBe(false);
    expect(document.querySelector('.toast').textContent)
      .toBe('Bus is offline — the order is saved and will publish automatically on reconnect.');
    command_event(attempt.requestId, state);
    expect(basket()).toEqual(kept);
    if (stage === undefined) {
      expect(orders.deal_attempt()).toBeNull();
      expect($('stat-error').textContent)
        .toBe('The order was not placed — its deal and contract may still wait in the command queue.');
    } else if (stage === null) {
      expect(orders.deal_attempt()).toBeNull();
    } else {
      expect(orders.deal_attempt().stage).toBe(stage);
    }
    const before = bridge.calls.length;
    if (stage === 'order') {
      make_order();
      fill({ deposit: '5' });
      await save();
      expect(bridge.calls.slice(before).map((c) => c.command)).toEqual(resent);
      expect(bridge.calls.at(-1).args.input.requestId).toBe(attempt.requestId);
      expect(orders.deal_attempt().stage).toBe('sent');
    }
  });

  it('ends a queued attempt when its order arrives in the model', async () => {
    const registry = await open_page(OFFLINE);
    orders.upsertDraft(line('p1', 10));
    make_order();
    fill(CLIENT);
    await save();
    const { orderId } = orders.deal_attempt();
    seed({ orders: [{ orderId, customerEmail: 'ana@example.bg', amount: 10, currency: 'EUR', status: 'created' }] });
    registry.redraw_areas(new Set(['orders']), store.current_model());
    expect(orders.deal_attempt()).toBeNull();
    expect(basket()).toEqual([]);
  });
});

describe('the order detail', () => {
  const order = { orderId: 'o1', customerEmail: 'a@x.bg', amount: 100, currency: 'EUR', status: 'created' };
  const deal = {
    dealId: 'd1', orderId: 'o1', customerEmail: 'a@x.bg', clientName: '<b>Ана</b>', clientAddress: 'ул. Роза 1',
    deposit: '30.00', subtotal: '100.00', discountTotal: '0.00', total: '100.00', currency: 'EUR',
    lines: [{ description: 'Диван', qty: 1, unitPrice: '100.00', discount: '0.00', lineTotal: '100.00' }],
  };
  const issued = { documentId: 'doc1', dealId: 'd1', docType: 'contract', fileName: 'contract.html' };

  async function open_detail(answers) {
    await open_page({ ...ONLINE, ...answers });
    seed({ orders: [order], deals: [deal], documents: [issued] });
    orders.renderOrders(store.current_model());
    $('orders-body').querySelector('[data-order-detail]').click();
    return document.querySelector('.deal-docs-dialog');
  }
  const row = (type) => document.querySelector(`.deal-docs-row[data-doc-type="${type}"]`);
  afterEach(() => vi.restoreAllMocks());

  it('shows the deal, its client as text and the five documents; a click on the backdrop closes it', async () => {
    const dialog = await open_detail();
    expect(dialog.open).toBe(true);
    expect(dialog.querySelector('.deal-docs-client b').textContent).toBe('<b>Ана</b>');
    expect(dialog.querySelector('.deal-docs-lines')).not.toBeNull();
    expect([...dialog.querySelectorAll('.deal-docs-row')].map((r) => r.querySelector('.deal-docs-state').textContent))
      .toEqual(['Issued · contract.html', 'Not issued', 'Not issued', 'Not issued', 'Not issued']);
    dialog.querySelector('.deal-docs-body').click();
    expect(dialog.open).toBe(true);
    dialog.click();
    expect(dialog.open).toBe(false);
  });

  it('sends one generate for a double click and tells how it went', async () => {
    let answer;
    await open_detail({ generate_document: () => new Promise((resolve) => { answer = resolve; }) });
    const generate = row('offer').querySelector('[data-doc-generate]');
    generate.click();
    generate.click();
    expect(bridge.calls.filter((c) => c.command === 'generate_document')).toHaveLength(1);
    expect(generate.disabled).toBe(true);
    answer(receipt({ queued: true }));
    await flush();
    expect(generate.disabled).toBe(false);
    expect(document.querySelector('.deal-docs-status').textContent)
      .toBe('generate queued — it publishes when the bus is back');
  });

  it.each([
    ['Download', 'document_download', '/home/op/Downloads/contract.html', 'Saved to: /home/op/Downloads/contract.html'],
    ['Download', 'document_download', new Error('document not found'), 'document not found'],
    ['Open', 'document_open', new Error('no application opens text/html'), 'no application opens text/html'],
    ['Open', 'document_open', null, null],
  ])('%s answered %s', async (label, command, answer, line_text) => {
    await open_detail({ [command]: () => { if (answer instanceof Error) throw answer; return answer; } });
    const control = [...row('contract').querySelectorAll('button')].find((b) => b.textContent === label);
    control.click();
    await flush();
    expect(bridge.calls.find((c) => c.command === command).args).toEqual({ documentId: 'doc1' });
    const added = [...document.querySelectorAll('.deal-docs-body .deal-docs-status, .deal-docs-body .form-error')]
      .find((line) => !line.hidden);
    expect(added?.textContent ?? null).toBe(line_text);
  });

  it.each([
    ['Open', 'document_open', 'contract', null],
    ['Download', 'document_download', 'contract', '/home/op/Downloads/contract.html'],
    ['Generate', 'generate_document', 'offer', receipt()],
  ])('a failed %s shows in the document\'s own row, in view, until the next try', async (label, command, type, success) => {
    const answers = [];
    await open_detail({ [command]: () => new Promise((resolve, reject) => { answers.push({ resolve, reject }); }) });
    const scroll = vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(() => {});
    const press = () => [...row(type).querySelectorAll('button')].find((b) => b.textContent === label).click();
    const error = () => row(type).querySelector('.form-error');
    press();
    answers[0].reject(new Error('no application opens text/html'));
    await flush();
    expect(error().textContent).toBe('no application opens text/html');
    expect(error().hidden).toBe(false);
    expect(scroll.mock.contexts).toEqual([error()]);
    expect(row('real-invoice').querySelector('.form-error')?.textContent ?? '').toBe('');
    press();
    expect([error().hidden, error().textContent]).toEqual([true, '']);
    answers[1].resolve(success);
    await flush();
    expect([error().hidden, error().textContent]).toEqual([true, '']);
  });
});

describe('the cancel dialog', () => {
  async function open_cancel(answers = {}) {
    await open_page({ ...ONLINE, ...answers });
    seed({ orders: [{ orderId: 'o1', customerEmail: 'a@x.bg', amount: 1, currency: 'EUR', status: 'created' }] });
    orders.renderOrders(store.current_model());
    $('orders-body').querySelector('[data-order-id]').click();
    return $('cancel-dialog');
  }

  it('sends the trimmed reason only on "Publish cancellation"', async () => {
    const dialog = await open_cancel();
    expect($('cancel-order-id').textContent).toBe('order o1');
    $('cancel-reason').value = '  грешен адрес ';
    dialog.close('confirm');
    await flush();
    expect(bridge.calls.filter((c) => c.command === 'cancel_order').map((c) => c.args))
      .toEqual([{ orderId: 'o1', reason: 'грешен адрес' }]);
    $('orders-body').querySelector('[data-order-id]').click();
    $('cancel-reason').value = 'друга причина';
    dialog.dispatchEvent(new Event('cancel'));
    dialog.close();
    await flush();
    expect(bridge.calls.filter((c) => c.command === 'cancel_order')).toHaveLength(1);
  });

  it('shows a refusal in the status bar', async () => {
    const dialog = await open_cancel({ cancel_order: () => { throw new Error('permission denied: orders.cancel required'); } });
    $('cancel-reason').value = 'грешка';
    dialog.close('confirm');
    await flush();
    expect($('stat-error').textContent).toBe('permission denied: orders.cancel required');
  });
});
