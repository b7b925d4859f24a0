// The read-only stock pages: transfers to the shops, the movement history with
// its search, and the cross-tenant report of sales and stock.
import { translate } from '../i18n.js';
import { append_pager_row, render_pager, skeleton_rows } from '../pager.js';
import { current_warehouse_model, parse_number, warehouse_hydrated, warehouse_redraw } from './page_utils.js';
import { code_and_name, table_row, text_cell } from './table_cells.js';

// The elements the pages need.
export const STOCK_IDS = Object.freeze([
  'warehouse-transfers-table', 'warehouse-transfers-body', 'warehouse-transfers-empty', 'wh-movement-search',
  'warehouse-movements-table', 'warehouse-movements-body', 'warehouse-movements-empty', 'report-sales-table',
  'report-sales-body', 'report-sales-empty', 'report-stock-table', 'report-stock-body', 'report-stock-empty',
]);

const state = {
  movement_search: '',
  pages: { transfers: { n: 1 }, movements: { n: 1 }, sales: { n: 1 }, stock: { n: 1 } },
};

const $ = (id) => document.getElementById(id);

const list = (model, name) => (Array.isArray(model?.[name]) ? model[name] : []);
const present = (value) => value !== null && value !== undefined && value !== '';
const first8 = (id) => String(id ?? '').slice(0, 8);
const bg_lower = (text) => String(text ?? '').trim().toLocaleLowerCase('bg');

// Fills a table body from the items (paged) or shows its empty line; skeleton
// rows stand in while the projection's first replay runs.
function fill_table({ body, empty, columns }, items, page, to_row) {
  const waiting = items.length === 0 && !warehouse_hydrated();
  $(empty).hidden = items.length > 0 || waiting;
  if (waiting) {
    $(body).replaceChildren(...skeleton_rows(columns));
    return;
  }
  const { rows, pager } = render_pager(items, page, warehouse_redraw);
  $(body).replaceChildren(...append_pager_row(rows.map(to_row), pager, columns));
}

const products_by_id = (model) => new Map(list(model, 'products').map((p) => [p.productId, p]));

// ---- transfers ---------------------------------------------------------------------------

function transfer_lines(lines) {
  return (Array.isArray(lines) ? lines : [])
    .map((line) => `${first8(line?.[0])}×${line?.[1] ?? ''}`).join(', ');
}

export function render_transfers(model) {
  fill_table({ body: 'warehouse-transfers-body', empty: 'warehouse-transfers-empty', columns: 4 },
    list(model, 'transfers'), state.pages.transfers,
    (t) => table_row(text_cell(first8(t.transferId), 'mono'), text_cell(t.magazine),
      text_cell(transfer_lines(t.lines), 'mono'), text_cell(t.status)));
}

// ---- movements ---------------------------------------------------------------------------

const KIND_LABELS = Object.freeze({
  receive: 'Receive', adjust: 'Adjustment', dispatch: 'Dispatch', receipt: 'Receipt',
});

let time_format = null;

// `at` as a local date and time with two-digit fields; an unreadable time as given.
export function movement_time(at) {
  const time = present(at) ? new Date(at) : null;
  if (!time || Number.isNaN(time.getTime())) return String(at ?? '');
  time_format ??= new Intl.DateTimeFormat(undefined, {
    year: '2-digit', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
  });
  return time_format.format(time);
}

export const movement_qty = (qty) => (Number(qty) > 0 ? `+${qty}` : String(qty ?? ''));

const location_label = (place) => (place === 'warehouse' ? translate('Warehouse') : String(place ?? ''));

const kind_label = (kind) => translate(KIND_LABELS[kind] ?? String(kind ?? ''));

// The movements whose product code and name, kind, source and destination,
// as stored, hold the query (Bulgarian lower case); all of them for an empty query.
export function filter_movements(model, query) {
  const movements = list(model, 'movements');
  const wanted = bg_lower(query);
  if (wanted === '') return movements;
  const products = products_by_id(model);
  return movements.filter((m) => {
    const product = products.get(m.productId);
    const text = [product?.code, product?.name, m.kind, m.source, m.destination].filter(present).join(' ');
    return text.toLocaleLowerCase('bg').includes(wanted);
  });
}

export function render_movements(model) {
  const products = products_by_id(model);
  fill_table({ body: 'warehouse-movements-body', empty: 'warehouse-movements-empty', columns: 6 },
    filter_movements(model, state.movement_search), state.pages.movements,
    (m) => table_row(
      text_cell(movement_time(m.at), 'mono'),
      text_cell(products.has(m.productId) ? code_and_name(products.get(m.productId)) : first8(m.productId)),
      text_cell(movement_qty(m.qty), 'num'),
      text_cell(location_label(m.source)),
      text_cell(location_label(m.destination)),
      text_cell(kind_label(m.kind)),
    ));
}

// ---- report ------------------------------------------------------------------------------

// A sales amount with exactly two decimals, a space and its currency.
export function sales_amount(amount, currency) {
  const number = parse_number(amount);
  return `${number === null ? String(amount ?? '') : number.toFixed(2)} ${currency ?? ''}`;
}

// The tenant (before the first ":") and the product id (between the first and
// a second ":") of a stock key; a key without ":" is all tenant.
export function split_stock_key(key) {
  const text = String(key);
  const at = text.indexOf(':');
  if (at === -1) return { tenant: text, productId: '' };
  const rest = text.slice(at + 1);
  const end = rest.indexOf(':');
  return { tenant: text.slice(0, at), productId: end === -1 ? rest : rest.slice(0, end) };
}

export function render_report(model) {
  fill_table({ body: 'report-sales-body', empty: 'report-sales-empty', columns: 3 },
    list(model, 'reportSales'), state.pages.sales,
    (s) => table_row(text_cell(s.tenant), text_cell(first8(s.orderId), 'mono'),
      text_cell(sales_amount(s.amount, s.currency), 'num')));

  const stock = model?.reportStock && typeof model.reportStock === 'object' ? Object.entries(model.reportStock) : [];
  const products = products_by_id(model);
  fill_table({ body: 'report-stock-body', empty: 'report-stock-empty', columns: 3 }, stock, state.pages.stock,
    ([key, qty]) => {
      const { tenant, productId } = split_stock_key(key);
      const name = products.get(productId)?.name;
      return table_row(text_cell(tenant), text_cell(present(name) ? name : first8(productId)), text_cell(qty, 'num'));
    });
}

// Binds the movement search: every input goes back to page 1 and redraws.
export function wire_movement_search() {
  $('wh-movement-search').addEventListener('input', (event) => {
    state.movement_search = event.target.value;
    state.pages.movements.n = 1;
    render_movements(current_warehouse_model());
  });
}
