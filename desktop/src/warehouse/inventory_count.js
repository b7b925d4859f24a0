// The inventory count: the operator starts a count, enters the counted
// quantities of the products that hold stock, and completes the count as one
// command; the corrections come back as movements.
import { error_text, whStockCountComplete } from '../ui_api.js';
import { translate } from '../i18n.js';
import { append_pager_row, render_pager } from '../pager.js';
import { current_warehouse_model, warehouse_redraw } from './page_utils.js';
import { code_and_name, show_line, table_row, text_cell } from './table_cells.js';

const COLUMNS = 4;

// The elements the page needs.
export const COUNT_IDS = Object.freeze([
  'wh-count-start', 'wh-count-complete', 'wh-count-status', 'warehouse-count-table', 'warehouse-count-body',
  'warehouse-count-empty',
]);

// The count in progress ({countId, counted: product id → quantity, in the
// order first entered}), or null.
const state = { count: null, page: { n: 1 } };

const $ = (id) => document.getElementById(id);

const WHOLE = /^\d+$/;

// Applies what the operator typed for a product to the counted quantities:
// an empty text removes the product ("removed"), a whole number ≥ 0 stores it
// ("stored"), anything else leaves the last accepted value ("kept").
export function apply_count_input(counted, product_id, text) {
  const typed = String(text ?? '').trim();
  if (typed === '') {
    counted.delete(product_id);
    return 'removed';
  }
  if (!WHOLE.test(typed) || !Number.isSafeInteger(Number(typed))) return 'kept';
  counted.set(product_id, Number(typed));
  return 'stored';
}

// The difference of a counted quantity to the stock, or "" when not counted.
export const count_difference = (counted, qty) => (counted === undefined ? '' : String(counted - (Number(qty) || 0)));

function product_label(product) {
  return code_and_name(product) || String(product.productId ?? '').slice(0, 8);
}

function count_row(product, counted) {
  const difference = text_cell(count_difference(counted.get(product.productId), product.qty), 'num');
  const input = document.createElement('input');
  input.type = 'number';
  input.min = '0';
  input.step = '1';
  input.setAttribute('aria-label', translate('Counted quantity'));
  input.value = counted.has(product.productId) ? String(counted.get(product.productId)) : '';
  input.addEventListener('input', () => {
    // A number input reads text it cannot parse as empty; that text changes nothing.
    if (input.validity?.badInput) return;
    const outcome = apply_count_input(counted, product.productId, input.value);
    if (outcome !== 'kept') difference.textContent = count_difference(counted.get(product.productId), product.qty);
  });
  const entry = document.createElement('td');
  entry.append(input);
  return table_row(text_cell(product_label(product)), text_cell(product.qty, 'num'), entry, difference);
}

// The pager's buttons sit in the table body: a page turn takes the focus off
// them first, so that the focus rule below lets the new page draw.
function turn_page() {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && $('warehouse-count-body').contains(focused)) focused.blur();
  warehouse_redraw();
}

// Draws the count page; leaves the table alone while the operator types in it.
export function render_count(model) {
  const { count } = state;
  $('wh-count-start').hidden = count !== null;
  $('wh-count-complete').hidden = count === null;
  const body = $('warehouse-count-body');
  const empty = $('warehouse-count-empty');
  if (count === null) {
    body.replaceChildren();
    empty.hidden = false;
    return;
  }
  empty.hidden = true;
  if (body.contains(document.activeElement)) return;
  const products = (Array.isArray(model?.products) ? model.products : []).filter((p) => p && !p.deleted);
  const { rows, pager } = render_pager(products, state.page, turn_page);
  body.replaceChildren(...append_pager_row(rows.map((p) => count_row(p, count.counted)), pager, COLUMNS));
}

const show_status = (text) => show_line($('wh-count-status'), text);

function start_count() {
  state.count = { countId: crypto.randomUUID(), counted: new Map() };
  state.page.n = 1;
  show_status('');
  render_count(current_warehouse_model());
}

async function complete_count() {
  const { count } = state;
  if (count === null) return;
  const button = $('wh-count-complete');
  const counted = [...count.counted].map(([productId, qty]) => ({ productId, qty }));
  button.disabled = true;
  try {
    await whStockCountComplete(count.countId, counted);
    show_status(translate('Count completed — the corrections appear in the movement history.'));
    if (state.count === count) state.count = null;
    render_count(current_warehouse_model());
  } catch (failure) {
    show_status(`${translate('The count could not be completed.')} ${error_text(failure)}`);
  } finally {
    button.disabled = false;
  }
}

// True while a count holds entered quantities.
export function count_has_entries() {
  return state.count !== null && state.count.counted.size > 0;
}

// Binds the two count buttons.
export function wire_inventory_count() {
  $('wh-count-start').addEventListener('click', start_count);
  $('wh-count-complete').addEventListener('click', complete_count);
}
