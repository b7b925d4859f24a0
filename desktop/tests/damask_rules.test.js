// @vitest-environment node
// The damask page's rules without a page: which template a company's value
// finds, the numbers and titles of an import report, the history labels.
import { describe, expect, it } from 'vitest';
import {
  IMPORT_TEMPLATES, history_status, report_numbers, report_title, template_key_of, without_error_prefix,
} from '../src/warehouse/damask_rules.js';

describe('template_key_of', () => {
  it.each([
    ['Pelmor-Meble', 'pelmor'],
    ['pelmor products', 'pelmor'],
    ['vimest', 'kestrin'],
    ['Kestrin (Vimest)', 'kestrin'],
    ['zelt-furniture', 'zelt'],
    ['hendrak', 'hendrak'],
    ['LADRAVIN', 'ladravin'],
    ['zeltmebel', 'zelt'],
    ['hendrak-2026', 'hendrak'],
    ['', null],
    ['  ', null],
    ['Зелт Мебели', null],
    ['dravin', null],
    ['toString', null],
    [null, null],
  ])('%j → %j', (value, key) => {
    expect(template_key_of(value)).toBe(key);
  });

  it('keeps the five templates in matching order', () => {
    expect(Object.keys(IMPORT_TEMPLATES)).toEqual(['hendrak', 'ladravin', 'pelmor', 'zelt', 'kestrin']);
  });
});

describe('report_numbers', () => {
  const fabric = (extra) => ({ kind: 'fabricGroups', status: 'completed', ...extra });
  const price_list = (extra) => ({ kind: 'priceList', status: 'completed', ...extra });

  it.each([
    ['totals given', fabric({ assignedTotal: 7, unmatchedTotal: 2, companies: [{ assigned: [{}] }], unmatched: [{}] }),
      { assigned: 7, unmatched: 2, skipped: 0 }],
    ['counted from the lists', fabric({
      companies: [{ assigned: [{}, {}] }, { assigned: [{}] }, {}],
      unmatched: [{}, {}, {}],
      skipped: [{ producer: 'Other', fabrics: 12 }, { producer: 'Third', fabrics: 4 }],
    }), { assigned: 3, unmatched: 3, skipped: 2 }],
    ['a price list sums its skipped rows', price_list({
      assignedTotal: 40, unmatched: [{ model: 'Лина', reason: 'no such model' }],
      skipped: [{ producer: 'skipped rows', fabrics: 9 }],
    }), { assigned: 40, unmatched: 1, skipped: 9 }],
    ['null totals count the lists', fabric({ assignedTotal: null, unmatchedTotal: null, unmatched: [{}] }),
      { assigned: 0, unmatched: 1, skipped: 0 }],
    ['nothing at all', {}, { assigned: 0, unmatched: 0, skipped: 0 }],
  ])('%s', (_, row, numbers) => {
    expect(report_numbers(row)).toEqual(numbers);
  });
});

describe('report titles and history labels', () => {
  it.each([
    [{ kind: 'priceList', status: 'completed' }, 'Price list import finished', 'Done'],
    [{ kind: 'priceList', status: 'rejected' }, 'Price list import failed', 'import rejected'],
    [{ kind: 'fabricGroups', status: 'staged' }, 'Import preview — nothing changed yet', 'Preview'],
    [{ kind: 'fabricGroups', status: 'rejected' }, 'Fabric group import failed', 'import rejected'],
    [{ kind: 'fabricGroups', status: 'completed' }, 'Fabric group import finished', 'Done'],
  ])('%j', (row, title, label) => {
    expect(report_title(row)).toBe(title);
    expect(history_status(row.status)).toBe(label);
  });

  it('drops one leading "Error: "', () => {
    expect(without_error_prefix('Error: each file must be 1 byte to ~4.5 MB')).toBe('each file must be 1 byte to ~4.5 MB');
    expect(without_error_prefix('cache error: Error: x')).toBe('cache error: Error: x');
  });
});
