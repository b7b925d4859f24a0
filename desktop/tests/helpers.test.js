import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { load_index } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';
import { append_pager_row, pager_row, render_pager, skeleton_rows } from '../src/pager.js';
import { confirm_delete, confirm_two_click } from '../src/confirm.js';
import { has_dataset_root, image_roots, load_image_roots } from '../src/image_roots.js';

const items = (n) => Array.from({ length: n }, (_, i) => i);

beforeEach(() => load_index());

describe('render_pager', () => {
  it.each([
    ['50 items fit one page', 50, 1, 1, 50, null],
    ['51 items give two pages, the second with one row', 51, 2, 2, 1, 'page 2 / 2 · 51 rows'],
    ['1234 items on page 2', 1234, 2, 2, 50, 'page 2 / 25 · 1,234 rows'],
    ['a page past the end is clamped to the last', 120, 9, 3, 20, 'page 3 / 3 · 120 rows'],
    ['a page below 1 is clamped to the first', 120, 0, 1, 50, 'page 1 / 3 · 120 rows'],
    ['an empty list stays on page 1', 0, 4, 1, 0, null],
  ])('%s', (_, length, n, page, row_count, text) => {
    const state = { n };
    const { rows, pager } = render_pager(items(length), state, () => {});
    expect(state.n).toBe(page);
    expect(rows).toHaveLength(row_count);
    if (row_count) expect(rows[0]).toBe((page - 1) * 50);
    expect(pager?.querySelector('.muted.mono').textContent ?? null).toBe(text);
  });

  it('moves between pages and disables the buttons at the ends', () => {
    const state = { n: 1 };
    const changes = [];
    const draw = () => render_pager(items(120), state, () => changes.push(state.n)).pager;
    let [previous, , next] = draw().children;
    expect(previous.disabled).toBe(true);
    expect(previous.getAttribute('aria-label')).toBe('Previous page');
    next.click();
    [previous, , next] = draw().children;
    next.click();
    [previous, , next] = draw().children;
    expect(next.disabled).toBe(true);
    expect(next.getAttribute('aria-label')).toBe('Next page');
    previous.click();
    expect(changes).toEqual([2, 3, 2]);
  });

  it('puts the pager in a row spanning the columns', () => {
    const { pager } = render_pager(items(60), { n: 1 }, () => {});
    const row = pager_row(pager, 7);
    expect(row.cells[0].colSpan).toBe(7);
    expect(row.cells[0].firstChild).toBe(pager);
    expect(pager_row(null, 7)).toBeNull();
    const rows = ['r'];
    expect(append_pager_row(rows, null, 3)).toEqual(['r']);
    expect(append_pager_row(rows, pager, 3)).toHaveLength(2);
  });
});

describe('skeleton_rows', () => {
  it('draws twelve rows of bars whose widths vary by row and column', () => {
    const rows = skeleton_rows(3);
    expect(rows).toHaveLength(12);
    expect(rows[0].className).toBe('wh-skeleton-row');
    const width = (r, c) => rows[r].cells[c].querySelector('.wh-skeleton-bar').style.width;
    expect([width(0, 0), width(0, 1), width(1, 2), width(11, 2)]).toEqual(['45%', '74%', '71%', '66%']);
    expect(skeleton_rows(2, 4)).toHaveLength(4);
  });
});

describe('confirm_delete', () => {
  const dialog = () => document.getElementById('wh-category-delete-dialog');
  const heading = () => document.getElementById('wh-category-delete-heading').textContent;

  it.each([
    ['Yes, delete', (d) => document.getElementById('wh-category-delete-yes').click(), true],
    ['Cancel', (d) => document.getElementById('wh-category-delete-cancel').click(), false],
    ['Escape', (d) => d.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), false],
    ['a click on the backdrop', (d) => d.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: -5, clientY: -5 })), false],
  ])('answers %s', async (_, act, answer) => {
    const asked = confirm_delete('Delete “Дивани”?');
    expect(dialog().open).toBe(true);
    expect(document.getElementById('wh-category-delete-msg').textContent).toBe('Delete “Дивани”?');
    act(dialog());
    await expect(asked).resolves.toBe(answer);
    expect(dialog().open).toBe(false);
  });

  it('reads "Delete category" unless another heading is given', async () => {
    const first = confirm_delete('Delete the tenant?', 'Delete');
    expect(heading()).toBe('Delete');
    document.getElementById('wh-category-delete-cancel').click();
    await first;
    const second = confirm_delete('Delete the category?');
    expect(heading()).toBe('Delete category');
    document.getElementById('wh-category-delete-yes').click();
    await expect(second).resolves.toBe(true);
  });

  it('answers each question once, however often the dialog opens', async () => {
    const first = confirm_delete('one');
    document.getElementById('wh-category-delete-yes').click();
    await first;
    const second = confirm_delete('two');
    document.getElementById('wh-category-delete-cancel').click();
    await expect(second).resolves.toBe(false);
    await expect(first).resolves.toBe(true);
  });
});

describe('confirm_two_click', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function button() {
    const b = document.createElement('button');
    b.textContent = 'Delete';
    const runs = [];
    b.addEventListener('click', () => confirm_two_click(b, 'sure?', () => runs.push(1)));
    return { b, runs };
  }

  it('arms on the first click and runs on the second within four seconds', () => {
    const { b, runs } = button();
    b.click();
    expect([b.textContent, b.dataset.armed, b.dataset.label, runs.length]).toEqual(['sure?', '1', 'Delete', 0]);
    vi.advanceTimersByTime(3999);
    b.click();
    expect([b.textContent, b.dataset.armed, runs.length]).toEqual(['Delete', undefined, 1]);
    vi.advanceTimersByTime(10);
    expect(b.textContent).toBe('Delete');
  });

  it('disarms after four seconds, and the next click only arms again', () => {
    const { b, runs } = button();
    b.click();
    vi.advanceTimersByTime(4000);
    expect([b.textContent, b.dataset.armed]).toEqual(['Delete', undefined]);
    b.click();
    expect([b.textContent, runs.length]).toEqual(['sure?', 0]);
    vi.advanceTimersByTime(2000);
    b.click();
    expect(runs).toHaveLength(1);
  });
});

describe('load_image_roots', () => {
  it('asks the three roots in order; failures and empty answers leave them unknown', async () => {
    const bridge = install_recording_bridge({
      images_root: '/srv/dataset',
      hendrak_images_root: () => { throw 'no hendrak images root'; },
      zelt_images_root: '',
    });
    await load_image_roots();
    expect(bridge.calls.map((c) => c.command)).toEqual(['images_root', 'hendrak_images_root', 'zelt_images_root']);
    expect(image_roots()).toEqual({ dataset: '/srv/dataset', hendrak: null, zelt: null });
    expect(has_dataset_root()).toBe(true);

    install_recording_bridge({ images_root: () => { throw 'x'; }, zelt_images_root: '/srv/zelt' });
    await load_image_roots();
    expect(image_roots()).toEqual({ dataset: null, hendrak: null, zelt: '/srv/zelt' });
    expect(has_dataset_root()).toBe(false);
  });
});
