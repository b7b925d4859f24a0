import { describe, expect, it } from 'vitest';
import { card_blank, control_kind, field_type, key_label, textarea_rows } from '../../src/warehouse/company_edit_rules.js';

describe('control_kind', () => {
  const options = { selects: { firmId: [] }, textareas: ['description'] };
  const deep = (n) => (n === 0 ? 1 : { inner: deep(n - 1) });
  it.each([
    ['an image path', 'thumb', ' x/photo.JPG?v=2 ', 'image', true, 0],
    ['a top-level select', 'firmId', '', 'select', true, 0],
    ['a nested key named like a select', 'firmId', '', 'text', false, 1],
    ['a top-level text area', 'description', '', 'textarea', true, 0],
    ['a text of 101 characters', 'notes', 'а'.repeat(101), 'textarea', false, 1],
    ['a text with a line break', 'notes', 'a\nb', 'textarea', true, 0],
    ['a text of 100 characters', 'notes', 'а'.repeat(100), 'text', true, 0],
    ['none', 'notes', null, 'text', true, 0],
    ['a number', 'priceEur', 12, 'number', true, 0],
    ['a boolean', 'is_new', false, 'boolean', true, 0],
    ['a list of texts', 'tags', ['a', null], 'list', true, 0],
    ['an empty list', 'variants', [], 'list', true, 0],
    ['a list of images', 'images', ['a.png'], 'image-list', true, 0],
    ['a list of objects', 'colors', [{ name: 'a' }], 'cards', true, 0],
    ['a simple object', 'companyData', { width: 1, sizes: [1, 2] }, 'group', true, 0],
    ['an object at level 2', 'x', deep(2), 'group', false, 2],
    ['an object at level 3', 'x', deep(1), 'json', false, 3],
    ['an object holding a list of objects of 65 entries', 'x', { list: Array.from({ length: 65 }, () => 1) }, 'json', true, 0],
  ])('%s', (_, key, value, kind, top, level) => {
    expect(control_kind(value, { key, top, level, options })).toBe(kind);
  });

  it.each([[1, 2], [60, 2], [121, 3], [600, 6]])('a text of %i characters gets %i rows', (length, rows) => {
    expect(textarea_rows(length)).toBe(rows);
  });

  it.each([['x', 'string'], [null, 'string'], [1, 'number'], [true, 'boolean'], [{}, 'object'], [[], 'object-list']])('type of %j', (value, type) => {
    expect(field_type(value)).toBe(type);
  });
});

describe('key_label', () => {
  it.each([
    ['name', 'Име'], ['colors', 'Цветове'], ['is_new', 'Ново'], ['priceEur', 'Цена EUR'], ['firmId', 'Фирма'],
    ['exactColor', 'Цвят'], ['companyData', 'Данни на фирмата'], ['collection-year', 'Година на колекция'],
    ['hero_video', 'Видеото на паспартото'], ['inspired__photos', 'Вдъхновени снимки'], ['colour_no', 'Цвят №'],
    ['abrasion', 'Износване (Martindale)'], ['variants', 'Варианти (цветности)'], ['priceGroup', 'Група'],
    ['martindale2Cycles', 'Martindale2 Cycles'], ['weight_g', 'Weight g'],
  ])('%s → %s', (key, label) => {
    expect(key_label(key)).toBe(label);
  });
});

describe('card_blank', () => {
  it.each([
    ['shaped like the first card', [{ name: 'a', no: 3, images: ['x'], tag: true }], { name: null, no: 0, images: [], tag: null }],
    ['no cards left', [], {}],
  ])('%s', (_, cards, blank) => {
    expect(card_blank(cards)).toEqual(blank);
  });
});
