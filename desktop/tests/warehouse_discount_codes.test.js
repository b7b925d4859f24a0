// The discount codes page: the state of a code by the UTC calendar, the table,
// the create form's checks and the revoke flow.
import { beforeEach, describe, expect, it } from 'vitest';
import { install_recording_bridge } from './recording_bridge.js';
import { start_pages } from './page.js';

let utils;
let codes;
let bridge;
const $ = (id) => document.getElementById(id);

const CODES = [
  { codeId: '11111111-1111-4111-8111-111111111111', code: 'SUMMER15', type: 'percent', value: 15, validTo: null,
    revokedAt: null, revokedReason: null },
  { codeId: '22222222-2222-4222-8222-222222222222', code: 'GIFT20', type: 'amount', value: 20, validTo: '2026-01-31',
    revokedAt: '2026-01-10T09:00:00Z', revokedReason: 'printed <wrong>' },
];

async function start(answers = {}) {
  bridge = install_recording_bridge(answers);
  await start_pages('warehouse/warehouse_pages');
  utils = await import('../src/warehouse/page_utils.js');
  codes = await import('../src/warehouse/discount_codes.js');
  utils.set_warehouse_hydrated(true);
  utils.set_warehouse_view('wh-codes');
  utils.set_warehouse_model({ discountCodes: CODES });
  bridge.calls.length = 0;
}

const sent = (command) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

function submit(form) {
  form.dispatchEvent(new Event('submit', { cancelable: true }));
}

describe('discount_code_state', () => {
  // 23:59:59 UTC on the 31st is 01:59:59 on 1 February in Sofia: the code is
  // still valid, whatever the local date says.
  it.each([
    ['the last valid day, a second before UTC midnight', { validTo: '2026-01-31' }, '2026-01-31T23:59:59Z', 'Active'],
    ['the first second after UTC midnight', { validTo: '2026-01-31' }, '2026-02-01T00:00:00Z', 'Expired'],
    ['a day before its last day', { validTo: '2026-01-31' }, '2026-01-30T12:00:00Z', 'Active'],
    ['no expiry', { validTo: null }, '2099-01-01T00:00:00Z', 'Active'],
    ['revoked, before its date', { validTo: '2026-01-31', revokedAt: '2026-01-02T00:00:00Z' }, '2026-01-03T00:00:00Z',
      'Revoked'],
    ['revoked and expired', { validTo: '2026-01-31', revokedAt: '2026-01-02T00:00:00Z' }, '2026-03-01T00:00:00Z',
      'Revoked'],
  ])('%s', async (_, code, now, state) => {
    await start();
    expect(codes.discount_code_state(code, new Date(now))).toBe(state);
  });
});

describe('the table', () => {
  beforeEach(() => start());

  it('shows values, expiry, chips and the revoke button by state', () => {
    const rows = [...$('wh-codes-body').children];
    const cells = rows.map((row) => [...row.children].slice(0, 4).map((c) => c.textContent));
    expect(cells).toEqual([
      ['SUMMER15', 'Percent', '15 %', '— no expiry —'],
      ['GIFT20', 'Amount', new Intl.NumberFormat('en', { style: 'currency', currency: 'EUR', currencyDisplay: 'code' })
        .format(20), '2026-01-31'],
    ]);
    const chips = rows.map((row) => row.querySelector('.chip'));
    expect(chips.map((c) => [c.dataset.status, c.textContent, c.title])).toEqual([
      ['created', codes.discount_code_state(CODES[0]), ''], ['cancelled', 'Revoked', 'Revoked — printed <wrong>'],
    ]);
    expect(rows.map((row) => row.querySelector('.actions button').disabled)).toEqual([false, true]);
    expect([$('wh-codes-count').textContent, $('wh-codes-empty').hidden]).toEqual(['2', true]);
  });

  it.each([
    ['an empty reason sends only the code id', '  ', [{ codeId: CODES[0].codeId }]],
    ['a reason is trimmed', ' leaked ', [{ codeId: CODES[0].codeId, reason: 'leaked' }]],
  ])('revokes: %s', async (_, reason, revokes) => {
    $('wh-codes-body').querySelector('.actions button').click();
    await settle();
    expect($('flow-title').textContent).toBe('Revoke code SUMMER15');
    $('flow-form').elements.reason.value = reason;
    submit($('flow-form'));
    await settle();
    expect(sent('wh_discount_code_revoke')).toEqual(revokes);
  });
});

describe('the create form', () => {
  beforeEach(() => start());

  function fill(code, kind, value, valid_to = '') {
    $('wh-code-new-btn').click();
    $('wh-code-code').value = code;
    $('wh-code-type').value = kind;
    $('wh-code-value').value = value;
    $('wh-code-valid-to').value = valid_to;
  }

  it.each([
    ['a percent value of 12.5', [' spring ', 'percent', '12.5'], 'code: percent value must be a whole number 1-100', []],
    ['a percent value above 100', ['SPRING', 'percent', '101'], 'code: percent value must be a whole number 1-100', []],
    ['a blank code', ['   ', 'amount', '5'], 'code: the code is required', []],
    ['an amount of 12.5, with the code as typed', [' spring ', 'amount', '12.5'], '',
      [{ code: 'spring', kind: 'amount', value: 12.5 }]],
    ['a percent code valid until a date', ['SPRING', 'percent', '10', '2026-06-30'], '',
      [{ code: 'SPRING', kind: 'percent', value: 10, validTo: '2026-06-30' }]],
  ])('%s', async (_, fields, error, creates) => {
    fill(...fields);
    submit($('wh-code-form'));
    await settle();
    expect($('wh-code-form-error').textContent).toBe(error);
    expect(sent('wh_discount_code_create')).toEqual(creates);
    // A refused form keeps its values; a sent one is reset and hidden.
    expect($('wh-code-form').hidden).toBe(creates.length > 0);
    expect($('wh-code-code').value).toBe(creates.length > 0 ? '' : fields[0]);
  });

  it('sends one create for a double click', async () => {
    fill('DOUBLE', 'percent', '5');
    submit($('wh-code-form'));
    submit($('wh-code-form'));
    await settle();
    expect(sent('wh_discount_code_create')).toHaveLength(1);
  });

  it('counts a typed code as unsaved work until Cancel', () => {
    fill('HALF', 'percent', '');
    expect(codes.code_form_has_text()).toBe(true);
    $('wh-code-form-cancel').click();
    expect([codes.code_form_has_text(), $('wh-code-form').hidden, $('wh-code-code').value]).toEqual([false, true, '']);
  });
});
