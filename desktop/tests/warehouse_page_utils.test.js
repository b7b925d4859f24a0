// The warehouse pages' shared tools: tree rows and filter, price groups and
// numbers, toasts, the runner and guard, the row-action dialog, the redraw
// rule with its menu, and the image addresses.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { install_recording_bridge } from './recording_bridge.js';
import { start_pages } from './page.js';

let utils;
let tenants;
let bridge;
const $ = (id) => document.getElementById(id);

// The page as the start-up leaves it, with the active tenant of the given type
// (none: the switcher never answered) and the given image roots.
async function start({ tenant_type = null, roots = {} } = {}) {
  bridge = install_recording_bridge({
    my_tenants: { tenants: [{ id: 't-1', name: 'Склад', type: tenant_type }], activeTenantId: 't-1' },
    images_root: roots.dataset ?? null,
    hendrak_images_root: roots.hendrak ?? null,
    zelt_images_root: roots.zelt ?? null,
  });
  await start_pages('warehouse/warehouse_pages');
  utils = await import('../src/warehouse/page_utils.js');
  tenants = await import('../src/tenants.js');
  const image_roots = await import('../src/image_roots.js');
  await image_roots.load_image_roots();
  if (tenant_type) await tenants.load_my_tenants();
  bridge.calls.length = 0;
}

const id_of = (item) => item.id;
const parent_of = (item) => item.parent;
const shown = ({ rows }) => rows.map((row) => [row.item.id, row.depth]);

describe('tree rows', () => {
  beforeEach(() => start());

  it.each([
    ['a missing parent makes a root', [{ id: 'a', parent: 'gone' }, { id: 'b', parent: 'a' }], [['a', 0], ['b', 1]]],
    ['a cycle of two with a child below shows none of them',
      [{ id: 'r' }, { id: 'x', parent: 'y' }, { id: 'y', parent: 'x' }, { id: 'k', parent: 'x' }], [['r', 0]]],
    ['a cycle of three with a child below shows none of them',
      [{ id: 'x', parent: 'z' }, { id: 'y', parent: 'x' }, { id: 'z', parent: 'y' }, { id: 'k', parent: 'y' }, { id: 'r' }],
      [['r', 0]]],
    ['an item listed twice shows once', [{ id: 'a' }, { id: 'b', parent: 'a' }, { id: 'b', parent: 'a' }],
      [['a', 0], ['b', 1]]],
    ['children keep list order', [{ id: 'a' }, { id: 'c', parent: 'a' }, { id: 'b', parent: 'a' }],
      [['a', 0], ['c', 1], ['b', 1]]],
  ])('%s', (_, items, rows) => {
    expect(shown(utils.tree_rows(items, id_of, parent_of, new Set()))).toEqual(rows);
  });

  it('shows a chain of ten levels down to depth 8 and never expands depth 8', () => {
    const chain = Array.from({ length: 10 }, (_, i) => ({ id: `n${i}`, parent: i ? `n${i - 1}` : null }));
    const { rows, childrenOf } = utils.tree_rows(chain, id_of, parent_of, new Set());
    expect(rows.map((row) => row.depth)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(childrenOf.get('n8').map(id_of)).toEqual(['n9']);
  });

  it('marks last children and the spines that run on, and hides collapsed children', () => {
    const items = [{ id: 'a' }, { id: 'b', parent: 'a' }, { id: 'd', parent: 'b' }, { id: 'c', parent: 'a' },
      { id: 'e', parent: 'c' }];
    const { rows } = utils.tree_rows(items, id_of, parent_of, new Set());
    expect(rows.map((r) => [r.item.id, r.open, r.last])).toEqual([
      ['a', [], true], ['b', [true], false], ['d', [true, true], true], ['c', [true], true], ['e', [true, false], true],
    ]);
    expect(shown(utils.tree_rows(items, id_of, parent_of, new Set(['b'])))).toEqual([['a', 0], ['b', 1], ['c', 1], ['e', 2]]);
  });

  it('draws the guide strip: a spine only where an ancestor has later siblings', () => {
    const classes = (open) => [...utils.tree_name_cell('e', 'Ъглови', 2, open, true, false, false, () => {})
      .querySelectorAll('.cat-col')].map((col) => col.className);
    expect(classes([true, false])).toEqual(['cat-col cat-gap', 'cat-col cat-elbow cat-elbow-last', 'cat-col']);
    expect(classes([true, true])).toEqual(['cat-col cat-spine', 'cat-col cat-elbow cat-elbow-last', 'cat-col']);
  });

  it('toggles from the button and the cell, and keeps a label with markup as text', () => {
    const toggle = vi.fn();
    const cell = utils.tree_name_cell('a', '<b>Дивани</b>', 0, [], true, true, true, toggle);
    const button = cell.querySelector('.cat-toggle');
    expect([button.textContent, button.getAttribute('aria-expanded'), button.title])
      .toEqual(['▸', 'false', 'expand subcategories']);
    button.click();
    cell.click();
    expect(toggle.mock.calls).toEqual([['a'], ['a']]);
    expect(cell.querySelector('.cat-label').textContent).toBe('<b>Дивани</b>');
    expect(cell.querySelector('b')).toBeNull();
    expect(cell.style.paddingLeft).toBe('32px');
    expect(cell.querySelector('.cat-count').hidden).toBe(false);
  });

  it.each([
    ['an empty query keeps all', '  ', ['a', 'b', 'c', 'x', 'y']],
    ['a match keeps its ancestors, in list order', 'ЪГЛ', ['a', 'b']],
    ['a match on a cycle stops at the cycle', 'игрек', ['x', 'y']],
    ['no match keeps nothing', 'гардероб', []],
  ])('filters: %s', (_, query, ids) => {
    const items = [{ id: 'a', name: 'Дневна' }, { id: 'b', parent: 'a', name: 'Ъглови дивани' },
      { id: 'c', name: 'Спалня' }, { id: 'x', parent: 'y', name: 'Икс' }, { id: 'y', parent: 'x', name: 'Игрек' }];
    expect(utils.tree_filter(items, id_of, parent_of, (i) => i.name, query).map(id_of)).toEqual(ids);
  });
});

describe('price groups and numbers', () => {
  beforeEach(() => start());

  it.each([
    ['group 3', 'III', null], ['second', 'II', null], ['iv with a remark', 'IV', 'IV'], ['Group VI', 'VI', 'VI'],
    ['  7 ', 'VII', null], ['Premium', 'Premium', null], ['8', '8', null], ['', '', null],
  ])('%s', (text, normalized, parsed) => {
    expect(utils.normalize_price_group(text)).toBe(normalized);
    expect(utils.parse_price_group(text)).toBe(parsed);
  });

  it.each([
    ['12.5 cm', 12.5], ['1e3', 1000], ['Infinity', null], ['', null], [' 7', 7], ['abc', null],
    [42, 42], [Number.NaN, null], [null, null], [undefined, null], [true, null],
  ])('parse_number(%j)', (value, number) => {
    expect(utils.parse_number(value)).toBe(number);
  });
});

describe('toasts', () => {
  beforeEach(() => start());
  afterEach(() => vi.useRealTimers());

  const toasts = () => [...document.querySelectorAll('.toast')];
  const bottoms = () => toasts().map((t) => [t.textContent, t.style.bottom]);

  it('stack newest lowest and close the gap when the oldest leaves', () => {
    vi.useFakeTimers();
    utils.show_toast('one');
    vi.advanceTimersByTime(300);
    utils.show_toast('two', 'err');
    vi.advanceTimersByTime(300);
    utils.show_toast('<i>three</i>');
    expect(bottoms()).toEqual([['one', '124px'], ['two', '72px'], ['<i>three</i>', '20px']]);
    expect(toasts().map((t) => [t.className, t.getAttribute('role'), t.getAttribute('popover')])).toEqual([
      ['toast toast-ok', 'status', 'manual'], ['toast toast-err', 'status', 'manual'],
      ['toast toast-ok', 'status', 'manual'],
    ]);
    expect(document.querySelector('.toast i')).toBeNull();

    vi.advanceTimersByTime(3400);
    expect(toasts()[0].classList.contains('toast-out')).toBe(true);
    expect(toasts()).toHaveLength(3);
    vi.advanceTimersByTime(220);
    expect(bottoms()).toEqual([['two', '72px'], ['<i>three</i>', '20px']]);
    vi.advanceTimersByTime(400);
    expect(bottoms()).toEqual([['<i>three</i>', '20px']]);
  });
});

describe('the runner and the guard', () => {
  afterEach(() => vi.useRealTimers());

  const toast_texts = () => [...document.querySelectorAll('.toast')].map((t) => [t.className, t.textContent]);

  it.each([
    ['a warehouse', 'warehouse', true],
    ['a tenant whose type was never read', null, true],
    ['a magazine', 'magazine', false],
  ])('with %s active the action runs: %s', async (_, type, runs) => {
    await start({ tenant_type: type });
    const action = vi.fn(async () => true);
    await utils.run_warehouse_command(action);
    expect(action).toHaveBeenCalledTimes(runs ? 1 : 0);
    const line = $('warehouse-error');
    if (runs) {
      expect(line.hidden).toBe(true);
      expect(toast_texts()).toEqual([['toast toast-ok', 'Command accepted — the projection is updating live.']]);
    } else {
      expect([line.hidden, line.textContent]).toEqual([false, utils.GUARD_TEXT]);
      expect(toast_texts()).toEqual([['toast toast-err', utils.GUARD_TEXT]]);
    }
  });

  it('shows a refusal, ends silently when nothing was sent, clears the old error and holds the button', async () => {
    await start({ tenant_type: 'warehouse' });
    const button = document.createElement('button');
    let seen_disabled = null;
    await utils.run_warehouse_command(async () => { throw 'price must be finite'; });
    expect($('warehouse-error').textContent).toBe('price must be finite');
    await utils.run_warehouse_command(async () => { seen_disabled = button.disabled; return false; }, button);
    expect([seen_disabled, button.disabled]).toEqual([true, false]);
    expect([$('warehouse-error').hidden, $('warehouse-error').textContent]).toEqual([true, '']);
    expect(toast_texts()).toEqual([['toast toast-err', 'price must be finite']]);
  });
});

describe('the row-action dialog', () => {
  beforeEach(() => start());

  const FIELDS = [
    { key: 'magazine', label: 'Magazine', options: [{ value: 'm-1', label: 'Shop <1> — m-1' }], required: true },
    { key: 'qty', label: 'Qty', type: 'number', placeholder: '10', min: '1', step: '1', required: true },
    { key: 'note', label: 'Note', type: 'text' },
  ];

  it('builds the form, focuses the first input after a drop-down and answers every key', async () => {
    const answer = utils.askFlow('→Magazine — BRV-001', FIELDS);
    const form = $('flow-form');
    expect($('flow-dialog').open).toBe(true);
    expect($('flow-title').textContent).toBe('→Magazine — BRV-001');
    expect(document.activeElement).toBe(form.elements.qty);
    const select = form.elements.magazine;
    expect([...select.options].map((o) => [o.value, o.textContent, o.disabled])).toEqual([
      ['', '— select magazine —', true], ['m-1', 'Shop <1> — m-1', false]]);
    expect([select.required, form.elements.qty.min, form.elements.qty.step, form.elements.qty.placeholder,
      form.elements.qty.autocomplete, form.elements.note.required]).toEqual([true, '1', '1', '10', 'off', false]);
    expect([...form.querySelectorAll('.order-form-actions button')].map((b) => [b.type, b.textContent]))
      .toEqual([['button', 'Cancel'], ['submit', 'Save']]);

    select.value = 'm-1';
    form.elements.qty.value = '4';
    form.dispatchEvent(new Event('submit', { cancelable: true }));
    await expect(answer).resolves.toEqual({ magazine: 'm-1', qty: '4', note: '' });
    expect($('flow-dialog').open).toBe(false);
  });

  it.each([
    ['Cancel', () => $('flow-form').querySelector('.order-form-actions .btn').click()],
    ['Escape (the dialog closes)', () => $('flow-dialog').close()],
  ])('closing with %s answers none', async (_, close) => {
    const answer = utils.askFlow('+Stock — BRV-001', [FIELDS[1]]);
    $('flow-form').elements.qty.value = '3';
    close();
    await expect(answer).resolves.toBeNull();
  });

  it('counts typed text as unsaved work while open', async () => {
    const registry = await import('../src/page_registry.js');
    const answer = utils.askFlow('−Stock', [FIELDS[2]]);
    expect(registry.has_unsaved_work()).toBe(false);
    $('flow-form').elements.note.value = 'x';
    expect(registry.has_unsaved_work()).toBe(true);
    $('flow-dialog').close();
    await answer;
    expect(registry.has_unsaved_work()).toBe(false);
  });
});

describe('the redraw rule', () => {
  let drawn;

  beforeEach(async () => {
    await start();
    // Each test's own log: renderers of earlier tests' modules stay wired to the document.
    const log = [];
    drawn = log;
    const renderers = Object.fromEntries(Object.keys(utils.WAREHOUSE_VIEWS)
      .map((key) => [key, (model) => log.push([key, model.n])]));
    utils.set_view_renderers(renderers);
  });
  afterEach(() => vi.useRealTimers());

  it('draws the active view, a view once per model, and after the hydrated flag changes', () => {
    const first = { n: 1 };
    utils.set_warehouse_model(first);
    utils.set_warehouse_view('wh-codes');
    utils.set_warehouse_view('wh-products');
    utils.set_warehouse_view('wh-codes');
    utils.set_warehouse_model({ n: 2 });
    utils.set_warehouse_view('console');
    utils.set_warehouse_hydrated(true);
    utils.set_warehouse_hydrated(true);
    utils.set_warehouse_view('wh-pricelists');
    utils.set_warehouse_model({ n: 3 });
    utils.set_warehouse_view('wh-codes');
    expect(drawn).toEqual([['wh-products', 1], ['wh-codes', 1], ['wh-codes', 2], ['wh-codes', 2], ['wh-codes', 3]]);
    expect(utils.current_warehouse_model()).toEqual({ n: 3 });
  });

  it('waits while a menu is open and draws the latest model when it closes', () => {
    vi.useFakeTimers();
    utils.set_warehouse_model({ n: 1 });
    const action = vi.fn();
    const wrapper = utils.row_actions_menu.create('actions for BRV-001', [{ text: 'Select', title: 'select BRV-001', action }]);
    document.body.append(wrapper);
    const [button, item] = wrapper.querySelectorAll('button');
    button.click();
    expect([utils.row_actions_menu.is_open(), wrapper.classList.contains('open')]).toEqual([true, true]);
    utils.set_warehouse_model({ n: 2 });
    utils.set_warehouse_model({ n: 3 });
    expect(drawn).toEqual([['wh-products', 1]]);
    document.body.click();
    expect([utils.row_actions_menu.is_open(), wrapper.classList.contains('open')]).toEqual([false, false]);
    expect(drawn).toEqual([['wh-products', 1], ['wh-products', 3]]);

    button.click();
    item.click();
    expect(action).toHaveBeenCalledTimes(1);
    expect(utils.row_actions_menu.is_open()).toBe(false);
    expect([button.title, button.getAttribute('aria-haspopup'), item.getAttribute('role'), item.title])
      .toEqual(['actions for BRV-001', 'menu', 'menuitem', 'select BRV-001']);
  });

  it('waits while a dialog is open and draws when any dialog closes', async () => {
    utils.set_warehouse_model({ n: 1 });
    const answer = utils.askFlow('Price — BRV-001', [{ key: 'price', label: 'Price', type: 'number' }]);
    utils.set_warehouse_model({ n: 2 });
    expect(drawn).toEqual([['wh-products', 1]]);
    $('flow-dialog').close();
    await answer;
    expect(drawn).toEqual([['wh-products', 1], ['wh-products', 2]]);
  });

  it('draws past an import report left open, but not past a modal dialog or a menu over it', async () => {
    const { fill_import_report } = await import('../src/warehouse/damask_report.js');
    utils.set_warehouse_model({ n: 1 });
    fill_import_report({ importId: 'imp-1', kind: 'fabrics', status: 'completed', companies: [], files: [] }, {}, null);
    expect($('damask-group-report-dialog').open).toBe(true);
    utils.set_warehouse_model({ n: 2 });
    expect(drawn).toEqual([['wh-products', 1], ['wh-products', 2]]);

    const answer = utils.askFlow('Price — BRV-001', [{ key: 'price', label: 'Price', type: 'number' }]);
    utils.set_warehouse_model({ n: 3 });
    expect(drawn).toHaveLength(2);
    $('flow-dialog').close();
    await answer;
    expect(drawn.at(-1)).toEqual(['wh-products', 3]);

    const wrapper = utils.row_actions_menu.create('actions for BRV-001', [{ text: 'Select', action: () => {} }]);
    document.body.append(wrapper);
    wrapper.querySelector('button').click();
    utils.set_warehouse_model({ n: 4 });
    expect(drawn).toHaveLength(3);
    document.body.click();
    expect(drawn.at(-1)).toEqual(['wh-products', 4]);
    expect($('damask-group-report-dialog').open).toBe(true);
  });

  it('hides every warehouse view, entry and the new-product button without (warehouse, manage)', () => {
    const ids = ['warehouse-view', 'wh-codes-view', 'warehouse-toggle', 'nav-wh-products', 'nav-wh-report',
      'warehouse-new-btn'];
    utils.apply_warehouse_permissions({ signedIn: true, permissions: { console: ['view'] } });
    expect(ids.map((id) => $(id).hidden)).toEqual(ids.map(() => true));
    utils.apply_warehouse_permissions({ signedIn: true, permissions: { warehouse: ['manage'] } });
    expect(ids.map((id) => $(id).hidden)).toEqual(ids.map(() => false));
  });
});

describe('image addresses', () => {
  const ROOTS = { dataset: '/data', hendrak: '/hendrak', zelt: null };

  it.each([
    ['an empty path', '', null],
    ['an https address', 'https://cdn.example.com/a.webp', 'https://cdn.example.com/a.webp'],
    ['a Zelt path without its root', 'zelt-images/sofa.png', null],
    ['a Hendrak path', 'karta-modules/2S.png', 'asset://localhost/hendrak/karta-modules/2S.png'],
    ['any other path', 'seed-data/uploads/images/1-a.png', 'asset://localhost/data/seed-data/uploads/images/1-a.png'],
  ])('%s', async (_, path, url) => {
    await start({ roots: ROOTS });
    expect(utils.resolve_image_url(path)).toBe(url);
  });

  it('opens the file that shows, by the same root, and nothing without one', async () => {
    await start({ roots: ROOTS });
    for (const path of ['karta-modules/2S.png', 'seed-data/a.png', 'zelt-images/b.png', '', 'https://x.test/a.png']) {
      utils.open_dataset_file(path);
    }
    utils.open_external_url('https://brovask.bg/');
    utils.open_external_url('');
    expect(bridge.calls).toEqual([
      { command: 'plugin:opener|open_path', args: { path: '/hendrak/karta-modules/2S.png' } },
      { command: 'plugin:opener|open_path', args: { path: '/data/seed-data/a.png' } },
      { command: 'plugin:opener|open_url', args: { url: 'https://brovask.bg/' } },
    ]);
  });

  it('resolves against the dataset root even without the Hendrak root', async () => {
    await start({ roots: { dataset: '/data' } });
    expect(utils.resolve_image_url('models/x.glb')).toBe('asset://localhost/data/models/x.glb');
    expect(utils.resolve_image_url('product-images/x.png')).toBeNull();
  });
});
