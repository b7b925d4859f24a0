// The categories page: the tree with its search and toggles, the create form,
// and the rename, move and delete flows.
import { beforeEach, describe, expect, it } from 'vitest';
import { install_recording_bridge } from './recording_bridge.js';
import { start_pages } from './page.js';

let utils;
let categories;
let bridge;
const $ = (id) => document.getElementById(id);

// Sofas > Corner > Small; Sofas > Straight; Beds.
const CATEGORIES = [
  { categoryId: 'c-sofas', name: 'Дивани', parentId: null },
  { categoryId: 'c-corner', name: 'Ъглови', parentId: 'c-sofas' },
  { categoryId: 'c-small', name: 'Малки <b>', parentId: 'c-corner' },
  { categoryId: 'c-straight', name: 'Прави', parentId: 'c-sofas' },
  { categoryId: 'c-beds', name: 'Легла', parentId: null },
];
const MODEL = { categories: CATEGORIES };

async function start({ tenant_type = 'warehouse', answers = {} } = {}) {
  bridge = install_recording_bridge({
    my_tenants: { tenants: [{ id: 't-1', name: 'Склад', type: tenant_type }], activeTenantId: 't-1' },
    ...answers,
  });
  await start_pages('warehouse/warehouse_pages');
  utils = await import('../src/warehouse/page_utils.js');
  categories = await import('../src/warehouse/categories.js');
  await (await import('../src/tenants.js')).load_my_tenants();
  utils.set_warehouse_hydrated(true);
  utils.set_warehouse_view('wh-categories');
  utils.set_warehouse_model(MODEL);
  bridge.calls.length = 0;
}

const rows = () => [...$('wh-categories-body').children];
const shown = () => rows().map((row) => row.querySelector('.cat-label').textContent);
const row_of = (name) => rows().find((row) => row.querySelector('.cat-label').textContent === name);
const sent = (command) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

function search(text) {
  const field = $('wh-category-search');
  field.value = text;
  field.dispatchEvent(new Event('input'));
}

// Opens the row's menu and clicks its item.
function menu_item(name, text) {
  const row = row_of(name);
  row.querySelector('.row-actions-wrap > button').click();
  [...row.querySelectorAll('.row-actions-menu button')].find((b) => b.textContent === text).click();
}

function submit(form) {
  form.dispatchEvent(new Event('submit', { cancelable: true }));
}

describe('the tree', () => {
  beforeEach(() => start());

  it('starts with every parent closed, and a toggle opens one', () => {
    expect(shown()).toEqual(['Дивани', 'Легла']);
    expect($('wh-categories-count').textContent).toBe('5');
    const sofas = row_of('Дивани');
    expect([sofas.className, sofas.dataset.categoryId, sofas.querySelector('.cat-count').textContent])
      .toEqual(['cat-parent', 'c-sofas', '2']);
    sofas.querySelector('.cat-toggle').click();
    expect(shown()).toEqual(['Дивани', 'Ъглови', 'Прави', 'Легла']);
    row_of('Ъглови').querySelector('.cat-name').click();
    expect(shown()).toEqual(['Дивани', 'Ъглови', 'Малки <b>', 'Прави', 'Легла']);
  });

  it('shows the matches with their ancestors, open, while searching', () => {
    search('  МАЛКИ ');
    expect(shown()).toEqual(['Дивани', 'Ъглови', 'Малки <b>']);
    expect($('wh-categories-count').textContent).toBe('3');
    expect(row_of('Малки <b>').querySelector('b')).toBeNull();
    search('');
    expect(shown()).toEqual(['Дивани', 'Легла']);
  });

  it.each([
    ['an empty collection', { categories: [] }, '', 'No categories yet — create one with “New category” above.'],
    ['a search without matches', MODEL, 'гардероби', 'No categories match the search.'],
  ])('names %s in the empty line', (_, model, text, empty) => {
    utils.set_warehouse_model(model);
    search(text);
    expect([$('wh-categories-empty').hidden, $('wh-categories-empty').textContent]).toEqual([false, empty]);
    expect(rows()).toHaveLength(0);
  });

  it('offers every category as a parent, also while the tree is filtered, and keeps the choice', () => {
    search('легла');
    const parent = $('wh-category-parent');
    expect([...parent.options].map((o) => o.value)).toEqual(['', ...CATEGORIES.map((c) => c.categoryId)]);
    parent.value = 'c-corner';
    utils.set_warehouse_model({ categories: [...CATEGORIES] });
    expect(parent.value).toBe('c-corner');
  });
});

describe('the create form', () => {
  it('sends one create for a double click, with the parent only when chosen, and stays open', async () => {
    await start();
    $('wh-category-new-btn').click();
    const form = $('wh-category-form');
    expect(form.hidden).toBe(false);
    $('wh-category-name').value = '  Кресла ';
    submit(form);
    submit(form);
    await settle();
    $('wh-category-name').value = 'Табуретки';
    $('wh-category-parent').value = 'c-sofas';
    submit(form);
    await settle();
    expect(sent('wh_category_create')).toEqual([{ name: 'Кресла' }, { name: 'Табуретки', parentId: 'c-sofas' }]);
    expect([form.hidden, $('wh-category-name').value, $('wh-category-parent').value]).toEqual([false, '', '']);
  });

  it.each([
    ['a blank name', 'warehouse', '   ', 'category: name is required'],
    ['a shop as the active tenant', 'magazine', 'Кресла',
      'warehouse commands operate the warehouse tenant — switch the tenant selector (top bar) to the warehouse first'],
  ])('refuses %s in its own error line', async (_, tenant_type, name, text) => {
    await start({ tenant_type });
    $('wh-category-name').value = name;
    submit($('wh-category-form'));
    await settle();
    expect([$('wh-category-form-error').hidden, $('wh-category-form-error').textContent]).toEqual([false, text]);
    expect(sent('wh_category_create')).toEqual([]);
    expect($('warehouse-error')?.textContent ?? '').toBe('');
  });

  it('shows the command\'s refusal, and Cancel clears it', async () => {
    await start({ answers: { wh_category_create: () => { throw 'name must be 1-120 characters'; } } });
    $('wh-category-new-btn').click();
    $('wh-category-name').value = 'x'.repeat(130);
    submit($('wh-category-form'));
    await settle();
    expect($('wh-category-form-error').textContent).toBe('name must be 1-120 characters');
    expect(categories.category_form_has_text()).toBe(true);
    $('wh-category-form-cancel').click();
    expect([$('wh-category-form').hidden, $('wh-category-form-error').hidden, $('wh-category-name').value])
      .toEqual([true, true, '']);
  });
});

describe('row flows', () => {
  beforeEach(async () => {
    await start();
    row_of('Дивани').querySelector('.cat-toggle').click();
  });

  const flow = () => $('flow-form');

  it.each([
    ['the same name', 'Дивани', []],
    ['blanks', '   ', []],
    ['a new name, trimmed, leaving the parent', ' Софи ', [{ categoryId: 'c-sofas', name: 'Софи' }]],
  ])('renames to %s', async (_, name, updates) => {
    menu_item('Дивани', 'Rename');
    expect($('flow-title').textContent).toBe('Rename — Дивани');
    expect(flow().elements.name.placeholder).toBe('Дивани');
    flow().elements.name.value = name;
    submit(flow());
    await settle();
    expect(sent('wh_category_update')).toEqual(updates);
  });

  it('moves to the top level with an empty parent, never under itself or below', async () => {
    menu_item('Ъглови', 'Move');
    const select = flow().elements.parent;
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['', '— keep current parent —'], ['none', '— top level —'], ['c-sofas', 'Дивани'], ['c-straight', 'Прави'],
      ['c-beds', 'Легла'],
    ]);
    select.value = 'none';
    submit(flow());
    await settle();
    expect(sent('wh_category_update')).toEqual([{ categoryId: 'c-corner', parentId: '' }]);
  });

  it('sends nothing when the current parent is kept', async () => {
    menu_item('Ъглови', 'Move');
    submit(flow());
    await settle();
    expect(sent('wh_category_update')).toEqual([]);
  });

  it('deletes a parent with one command after naming its subcategories', async () => {
    menu_item('Дивани', 'Delete');
    await settle();
    expect($('wh-category-delete-msg').textContent)
      .toBe('“Дивани” has 3 subcategories inside (Ъглови, Прави, Малки <b>). Deleting it deletes all of them too.');
    $('wh-category-delete-yes').click();
    await settle();
    expect(sent('wh_category_delete')).toEqual([{ categoryId: 'c-sofas' }]);
  });

  it('asks plainly for a category without children and sends nothing when declined', async () => {
    menu_item('Прави', 'Delete');
    await settle();
    expect($('wh-category-delete-msg').textContent).toBe('Delete “Прави”? This cannot be undone.');
    $('wh-category-delete-cancel').click();
    await settle();
    expect(sent('wh_category_delete')).toEqual([]);
  });
});

describe('category_subtree', () => {
  it('lists a category, then its children, then theirs, and ends on a cycle', async () => {
    await start();
    const cycle = [...CATEGORIES, { categoryId: 'x', parentId: 'y' }, { categoryId: 'y', parentId: 'x' }];
    expect(categories.category_subtree(cycle, 'c-sofas')).toEqual(['c-sofas', 'c-corner', 'c-straight', 'c-small']);
    expect(categories.category_subtree(cycle, 'x')).toEqual(['x', 'y']);
  });
});
