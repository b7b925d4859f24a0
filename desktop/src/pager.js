// The pager of long tables (50 rows a page) and the placeholder rows shown
// while the projection has not finished its first replay.
import { translate } from './i18n.js';

export const PAGE_SIZE = 50;

function pager_button(text, label, disabled, on_click) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn btn-small';
  button.textContent = text;
  button.setAttribute('aria-label', translate(label));
  button.disabled = disabled;
  button.addEventListener('click', on_click);
  return button;
}

// The rows of the current page ({n} in the caller's page state, clamped and
// stored back) and the pager element, or null when one page holds the list.
export function render_pager(list, state, on_change) {
  const length = list.length;
  const pages = Math.max(1, Math.ceil(length / PAGE_SIZE));
  const n = Math.min(Math.max(1, Math.trunc(Number(state.n) || 1)), pages);
  state.n = n;
  const rows = list.slice((n - 1) * PAGE_SIZE, n * PAGE_SIZE);
  if (length <= PAGE_SIZE) return { rows, pager: null };

  const pager = document.createElement('div');
  pager.className = 'pager';
  const text = document.createElement('span');
  text.className = 'muted mono';
  text.textContent = translate('page {a} / {b} · {n} rows', { a: n, b: pages, n: length.toLocaleString() });
  pager.append(
    pager_button('‹', 'Previous page', n <= 1, () => { state.n = n - 1; on_change(); }),
    text,
    pager_button('›', 'Next page', n >= pages, () => { state.n = n + 1; on_change(); }),
  );
  return { rows, pager };
}

// A table row with one cell spanning the columns that holds the pager; null
// without a pager.
export function pager_row(pager, columns) {
  if (!pager) return null;
  const row = document.createElement('tr');
  row.className = 'pager-row';
  const cell = document.createElement('td');
  cell.colSpan = columns;
  cell.append(pager);
  row.append(cell);
  return row;
}

// Appends the pager's row to the rows when there is a pager; answers the rows.
export function append_pager_row(rows, pager, columns) {
  const row = pager_row(pager, columns);
  if (row) rows.push(row);
  return rows;
}

// Placeholder rows of bars of varying width.
export function skeleton_rows(columns, count = 12) {
  const rows = [];
  for (let r = 0; r < count; r++) {
    const row = document.createElement('tr');
    row.className = 'wh-skeleton-row';
    for (let c = 0; c < columns; c++) {
      const cell = document.createElement('td');
      const bar = document.createElement('span');
      bar.className = 'wh-skeleton-bar';
      bar.style.width = `${45 + ((r * 13 + c * 29) % 45)}%`;
      cell.append(bar);
      row.append(cell);
    }
    rows.push(row);
  }
  return rows;
}
