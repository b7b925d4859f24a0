// @vitest-environment node
// Euro amounts and the deal's money rules, as tables.
import { describe, expect, it } from 'vitest';
import { to_euro } from '../../src/sales/euro.js';
import {
  DOC_TYPES, DEAL_FORM_MESSAGES, basket_total_cents, build_deal_input, deposit_below_threshold,
  documents_of_deal, format_cents, money_difference, order_detail_model, parse_cents,
  validate_deal_form,
} from '../../src/sales/deal_rules.js';

describe('to_euro', () => {
  it.each([
    ['195.583 BGN is 100 euro', 195.583, 'BGN', 100],
    ['a half cent rounds up, on the decimal value (1.005 euro)', 1.96560915, 'BGN', 1.01],
    ['10 BGN', 10, 'BGN', 5.11],
    ['EUR is kept to the last digit', 12.345, 'EUR', 12.345],
    ['no currency counts as euro', 7.5, null, 7.5],
    ['an empty currency counts as euro', 7.5, '', 7.5],
    ['USD has no euro amount', 100, 'USD', null],
    ['lower-case bgn is not the lev', 100, 'bgn', null],
    ['a text amount is no amount', '100', 'EUR', null],
    ['NaN is no amount', Number.NaN, 'BGN', null],
  ])('%s', (_, amount, currency, euro) => {
    expect(to_euro(amount, currency)).toBe(euro);
  });
});

describe('parse_cents and format_cents', () => {
  it.each([
    ['12,5', 1250], ['0,05', 5], [' 12.50 ', 1250], ['7', 700], ['0.1', 10],
    ['12.345', null], ['-1', null], ['1e3', null], ['', null], ['1,2,3', null], ['١٢', null],
    [12.5, 1250], [0.575, 58], [1.005, 101], [0, 0], [-0.01, null], [Infinity, null], [Number.NaN, null],
    [null, null], [undefined, null],
  ])('%j parses to %j cents', (value, cents) => {
    expect(parse_cents(value)).toBe(cents);
  });

  it.each([[1250, '12.50'], [5, '0.05'], [0, '0.00'], [-150, '-1.50'], [59997, '599.97']])(
    '%j cents are written %j', (cents, text) => {
      expect(format_cents(cents)).toBe(text);
    },
  );

  it.each([
    ['100.00', '30', '70.00'], ['10', '12.5', '-2.50'], ['1,5', '0,25', '1.25'], ['x', '1', null], ['1', '', null],
  ])('%j − %j is %j', (a, b, text) => {
    expect(money_difference(a, b)).toBe(text);
  });
});

describe('the deposit warning', () => {
  it.each([
    ['a total of 100.00 needs 70.00', '100.00', '69.99', true],
    ['70.00 of 100.00 is free of it', '100.00', '70.00', false],
    ['99.99 also needs 70.00 (6999.3 cents round up)', '99.99', '69.99', true],
    ['599.97 needs 419.98', '599.97', '419.97', true],
    ['419.98 of 599.97 is enough', '599.97', '419.98', false],
    ['a total that does not parse gives no warning', 'abc', '0', false],
    ['a deposit that does not parse gives no warning', '100', '', false],
  ])('%s', (_, total, deposit, below) => {
    expect(deposit_below_threshold(total, deposit)).toBe(below);
  });
});

describe('validate_deal_form', () => {
  const good = { name: 'Ана', address: 'ул. Роза 1', email: 'a@b.bg', deposit: '100' };
  it.each([
    ['a complete form', good, '100.00', [], false],
    ['empty name, address and a bad e-mail, in that order', { ...good, name: ' ', address: '', email: 'a@b' },
      '100.00', ['name', 'address', 'email'], false],
    ['an empty deposit does not parse', { ...good, deposit: '' }, '100.00', ['deposit'], false],
    ['a negative deposit', { ...good, deposit: '-5' }, '100.00', ['deposit'], false],
    ['a deposit above the total, and no warning', { ...good, deposit: '100.01' }, '100.00',
      ['deposit-over-total'], false],
    ['a deposit of 0 warns once the rest is valid', { ...good, deposit: '0' }, '100.00', [], true],
    ['a deposit of 0 with another error does not warn', { ...good, name: '', deposit: '0' }, '100.00',
      ['name'], false],
    ['a total that does not parse cannot be exceeded', { ...good, deposit: '5000' }, '', [], false],
  ])('%s', (_, form, total, errors, warning) => {
    expect(validate_deal_form(form, total)).toEqual({ errors, depositBelowThreshold: warning });
  });

  it('has the messages the modal joins', () => {
    const { errors } = validate_deal_form({ name: '', address: '', email: 'x' , deposit: '1' }, '1');
    expect(errors.map((key) => DEAL_FORM_MESSAGES[key]).join(' '))
      .toBe('The client name is required. The address is required. A valid email is required.');
  });
});

describe('basket_total_cents', () => {
  it.each([
    ['one line of 199.99 × 3', [{ price: 199.99, qty: 3 }], 59997],
    ['a text price', [{ price: '10,5', qty: 2 }], 2100],
    ['a missing or bad price counts 0', [{ qty: 2 }, { price: 'abc', qty: 1 }, { price: 5, qty: 1 }], 500],
    ['quantities are rounded and never below 0', [{ price: 1, qty: 2.5 }, { price: 1, qty: -4 }, { price: 1, qty: 'x' }], 300],
    ['an empty basket', [], 0],
  ])('%s', (_, lines, cents) => {
    expect(basket_total_cents(lines)).toBe(cents);
  });
});

describe('build_deal_input', () => {
  it('keeps the keys in order, trims the client and fills the money texts', () => {
    const form = {
      name: ' Ана Петрова ', address: ' ул. Роза 1 ', block: ' 12 ', entrance: '', floor: ' 3', apartment: '  ',
      gsm: '0888 123 456 ', email: 'ignored@x.bg', deposit: '100,5',
    };
    const lines = [
      { productId: 'p1', name: 'Диван', variant: 'ляв / сив', fabric: ' Дамаска · сиво ', qty: 2, price: 199.99 },
      { productId: 'p2', name: 'Табуретка', fabric: '   ', qty: 1, price: 'n/a' },
    ];
    expect(JSON.stringify(build_deal_input('d1', 'o1', ' a@b.bg ', form, lines))).toBe(JSON.stringify({
      dealId: 'd1',
      orderId: 'o1',
      customerEmail: 'a@b.bg',
      currency: 'EUR',
      client: { name: 'Ана Петрова', address: 'ул. Роза 1', block: '12', floor: '3', gsm: '0888 123 456' },
      lines: [
        { productId: 'p1', qty: 2, unitPrice: '199.99', discount: '0.00', lineTotal: '399.98',
          description: 'Диван — ляв / сив', fabric: 'Дамаска · сиво' },
        { productId: 'p2', qty: 1, unitPrice: '0.00', discount: '0.00', lineTotal: '0.00', description: 'Табуретка' },
      ],
      deposit: '100.50',
      subtotal: '399.98',
      discountTotal: '0.00',
      total: '399.98',
    }));
  });

  it('sends a deposit that does not parse as 0.00', () => {
    expect(build_deal_input('d', 'o', 'a@b.c', { name: 'A', address: 'B', deposit: '' }, []).deposit).toBe('0.00');
  });
});

describe('the order detail', () => {
  const order = {
    orderId: 'o1', status: 'created', customerEmail: 'o@x.bg', createdAt: 't1', updatedAt: 't2', currency: 'EUR',
  };
  const deal = {
    dealId: 'd1', orderId: 'o1', customerEmail: '', clientName: 'Ана', clientAddress: null, clientGsm: '0888',
    deposit: '30.00', subtotal: '100.00', discountTotal: '0.00', total: '100.00', currency: 'EUR',
    lines: [
      { description: 'Диван', qty: 1, unitPrice: '100.00', discount: '0.00', lineTotal: '100.00' },
      { description: '  ', qty: 1 },
      { description: 'Възглавница' },
    ],
  };
  const documents = [
    { documentId: 'x', dealId: 'd2', docType: 'contract', fileName: 'other.html' },
    { documentId: 'c1', dealId: 'd1', docType: 'contract', fileName: 'contract.html' },
    { documentId: 'c2', dealId: 'd1', docType: 'contract', fileName: 'contract-2.html' },
    { documentId: 'i1', dealId: 'd1', docType: 'real-invoice', fileName: 'invoice.html' },
  ];

  it('lists the five document types in order, each with its first document', () => {
    expect(documents_of_deal('d1', documents).map((d) => [d.docType, d.issued, d.document?.documentId ?? null]))
      .toEqual([
        ['contract', true, 'c1'], ['offer', false, null], ['internal-copy-invoice', false, null],
        ['real-invoice', true, 'i1'], ['supplier-request', false, null],
      ]);
    expect(DOC_TYPES.map((t) => t.label)).toEqual(['Contract', 'Offer', 'Internal invoice copy', 'Invoice', 'Supplier request']);
  });

  it('without a deal has no client, lines, totals or documents', () => {
    expect(order_detail_model({ ...order, cancelReason: undefined }, null, documents)).toEqual({
      orderId: 'o1', status: 'created', cancelReason: null, customerEmail: 'o@x.bg', createdAt: 't1',
      updatedAt: 't2', currency: 'EUR', client: null, lines: [], totals: null, documents: null,
    });
  });

  it('with a deal takes the client, the described lines and the remainder', () => {
    const detail = order_detail_model(order, deal, documents);
    expect(detail.client).toEqual({ name: 'Ана', address: '', gsm: '0888', email: 'o@x.bg' });
    expect(detail.lines).toEqual([
      { description: 'Диван', qty: 1, unitPrice: '100.00', discount: '0.00', lineTotal: '100.00' },
      { description: 'Възглавница', qty: 0, unitPrice: '', discount: '', lineTotal: '' },
    ]);
    expect(detail.totals).toEqual({
      subtotal: '100.00', discountTotal: '0.00', total: '100.00', deposit: '30.00', remainder: '70.00',
    });
    expect(order_detail_model(order, { ...deal, deposit: '' }, []).totals.remainder).toBeNull();
  });
});
