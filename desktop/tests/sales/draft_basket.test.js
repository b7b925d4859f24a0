// @vitest-environment node
// The draft basket's operations as the orders page exports them.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  clearDraft, draftQtyOf, draft_lines, on_draft_change, removeDraft, setDraftQty, upsertDraft,
} from '../../src/sales/orders_page.js';
import { remove_lines } from '../../src/sales/draft_basket.js';

const line = (productId, extra = {}) => ({ productId, name: productId, code: '', fabric: '', qty: 1, price: 10, currency: 'EUR', ...extra });
let changes = 0;
on_draft_change(() => { changes += 1; });

beforeEach(() => {
  clearDraft();
  changes = 0;
});

describe('the draft basket', () => {
  it('appends new products and replaces a product in place', () => {
    upsertDraft(line('a'));
    upsertDraft(line('b'));
    expect(upsertDraft(line('a', { qty: 3, price: 12 }))).toBe(true);
    expect(draft_lines().map((l) => [l.productId, l.qty, l.price])).toEqual([['a', 3, 12], ['b', 1, 10]]);
    expect(changes).toBe(3);
  });

  it.each([
    ['EUR', 'EUR', true], ['no currency', undefined, true], ['null', null, true],
    ['BGN', 'BGN', false], ['USD', 'USD', false],
  ])('takes a line in %s: %s', (_, currency, taken) => {
    upsertDraft(line('a', { price: 5 }));
    expect(upsertDraft(line('a', { currency, price: 99 }))).toBe(taken);
    expect(draft_lines()[0].price).toBe(taken ? 99 : 5);
  });

  it('sets and reads quantities without a redraw', () => {
    upsertDraft(line('a'));
    changes = 0;
    setDraftQty('a', 4);
    setDraftQty('gone', 2);
    expect([draftQtyOf('a'), draftQtyOf('gone'), changes]).toEqual([4, null, 0]);
  });

  it('removes one product, the very lines given, or everything', () => {
    upsertDraft(line('a'));
    upsertDraft(line('b'));
    upsertDraft(line('c'));
    const taken = draft_lines();
    upsertDraft(line('b', { qty: 2 }));
    remove_lines(taken);
    expect(draft_lines().map((l) => l.productId)).toEqual(['b']);
    upsertDraft(line('d'));
    removeDraft('b');
    expect(draft_lines().map((l) => l.productId)).toEqual(['d']);
    clearDraft();
    expect(draft_lines()).toEqual([]);
  });

  it('keeps its own copy of a line', () => {
    const given = line('a');
    upsertDraft(given);
    given.qty = 9;
    expect(draftQtyOf('a')).toBe(1);
  });
});
