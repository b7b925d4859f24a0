// @vitest-environment node
// The price lists' rules without a page: slugs of new firms, the publishing
// page's category choices, typed our prices and the mapping to save.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  MAPPING_TARGETS, category_options, firm_mapping_entries, firm_slug, mapping_entries, read_our_price, status_label, target_label,
} from '../src/warehouse/price_list_rules.js';

describe('firm_slug', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['Шкаф и маса', 'shkaf-i-masa'],
    ['Щит Ъгъл', 'shtit-agal'],
    ['Коньо', 'kono'],
    ['Юта Ями', 'yuta-yami'],
    ['  Mebeli "Дъб" ООД!  ', 'mebeli-dab-ood'],
    ['Ёлха', 'lha'],
    ['a.b_c-d', 'a.b_c-d'],
    ['--Zelt--', 'zelt'],
  ])('%j → %j', (name, slug) => {
    expect(firm_slug(name)).toBe(slug);
  });

  it('gives "firm-" and the clock when nothing Latin is left', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1766370000123);
    expect(firm_slug('!!! ¿? …')).toBe('firm-1766370000123');
    expect(firm_slug('')).toBe('firm-1766370000123');
  });

  it('keeps the first 100 characters', () => {
    expect(firm_slug('щ'.repeat(40))).toBe('sht'.repeat(33) + 's');
    expect(firm_slug('a'.repeat(150))).toHaveLength(100);
  });
});

describe('category_options', () => {
  const categories = (rows) => ({ categories: rows.map(([categoryId, name, parentId]) => ({ categoryId, name, parentId })) });

  it('indents by depth and orders by name with Bulgarian collation', () => {
    const model = categories([
      ['c-sofas', 'Дивани', null],
      ['c-corner', 'Ъглови', 'c-sofas'],
      ['c-small', 'Малки ъглови', 'c-corner'],
      ['c-beds', 'Легла', ''],
      ['c-orphan', 'Архив', 'c-gone'],
    ]);
    expect(category_options(model)).toEqual([
      { value: 'c-orphan', label: '\u00a0Архив' },
      { value: 'c-sofas', label: 'Дивани' },
      { value: 'c-beds', label: 'Легла' },
      { value: 'c-small', label: '\u00a0\u00a0Малки ъглови' },
      { value: 'c-corner', label: '\u00a0Ъглови' },
    ]);
  });

  it('ends the walk at a parent met before', () => {
    const model = categories([
      ['a', 'А', 'b'],
      ['b', 'Б', 'a'],
      ['self', 'В', 'self'],
      ['below', 'Г', 'a'],
    ]);
    expect(category_options(model).map((o) => o.label)).toEqual([
      '\u00a0\u00a0А', '\u00a0\u00a0Б', '\u00a0В', '\u00a0\u00a0\u00a0Г',
    ]);
  });

  it('offers nothing without categories', () => {
    expect(category_options({})).toEqual([]);
    expect(category_options(null)).toEqual([]);
  });
});

describe('read_our_price', () => {
  it.each([
    ['', { price: 0 }],
    ['  ', { price: 0 }],
    ['12.50', { price: 12.5 }],
    ['0', { price: 0 }],
    ['-1', { error: 'our price: a positive number' }],
    ['abc', { error: 'our price: a positive number' }],
    ['Infinity', { error: 'our price: a positive number' }],
  ])('%j → %j', (text, read) => {
    expect(read_our_price(text)).toEqual(read);
  });
});

describe('the mapping', () => {
  it('keeps the filled columns trimmed, in the grid order', () => {
    const inputs = MAPPING_TARGETS.map(({ value }) => ({ target: value, text: '' }));
    inputs[6].text = ' Цена ';
    inputs[0].text = 'Модел';
    inputs[2].text = '   ';
    expect(mapping_entries(inputs)).toEqual([
      { sourceColumn: 'Модел', targetField: 'model' },
      { sourceColumn: 'Цена', targetField: 'price' },
    ]);
  });

  it('reads a firm\'s entries from its mapping fact or from a list', () => {
    const entries = [{ sourceColumn: 'B', targetField: 'model' }];
    expect(firm_mapping_entries({ mappings: { sheet: null, mappings: entries } })).toEqual(entries);
    expect(firm_mapping_entries({ mappings: entries })).toEqual(entries);
    expect(firm_mapping_entries({ mappings: null })).toEqual([]);
    expect(firm_mapping_entries({})).toEqual([]);
  });

  it('labels the nine targets and shows an unknown one as itself', () => {
    expect(MAPPING_TARGETS.map((t) => [t.value, target_label(t.value)])).toEqual([
      ['model', 'model'], ['fabric', 'damask'], ['variant', 'variant'], ['color', 'colour'], ['shade', 'shade'],
      ['group', 'group'], ['price', 'price'], ['firm_code', 'firm code'], ['config', 'config'],
    ]);
    expect(target_label('width')).toBe('width');
  });

  it.each([
    ['draft', 'draft'], ['confirmed', 'confirmed'], ['published', 'published'], ['void', 'void'],
    ['rejected', 'rejected'], ['archived', 'archived'], ['toString', 'toString'],
  ])('status %j shows as %j', (status, label) => {
    expect(status_label(status)).toBe(label);
  });
});
