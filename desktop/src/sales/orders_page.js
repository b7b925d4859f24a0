// The orders page: the list of orders, the draft basket of the "New orders"
// tab with its "Make Order" flow, the order detail with its documents, and
// the cancellation of an order. Loaded on first use; the shell and order
// entry call the operations exported here.
import { format_currency, format_time, short_id, translate } from '../i18n.js';
import { append_pager_row, render_pager } from '../pager.js';
import { enable_row_navigation } from '../ui_shell.js';
import { show_toast } from '../warehouse/page_utils.js';
import {
  clear_lines, draft_lines, line_qty, on_draft_change, remove_line, set_line_qty, upsert_line,
} from './draft_basket.js';
import { build_deal_modal, make_order_enabled, open_deal_modal, wire_deal_flow } from './deal_flow.js';
export { deal_attempt, deal_unsaved, settle_from_model } from './deal_flow.js';
import { build_detail_dialog, draw_detail, open_detail } from './order_detail.js';
import { order_chip } from './order_chip.js';
import { button, cell, make, show } from './elements.js';

const COLUMNS = 6;

// The elements of the page, by id (and the built ones by role).
export const ordersUi = {};

const IDS = [
  'orders-view', 'orders-tab-all', 'orders-tab-new', 'orders-pane-all', 'orders-pane-new', 'orders-count',
  'orders-search', 'orders-status', 'orders-table', 'orders-body', 'orders-empty', 'new-order-btn',
  'new-orders-table', 'new-orders-body', 'new-orders-empty',
];

const page = {
  wired: false,
  cancel: null,
  edit: null,
  model: null,
  search: '',
  status: '',
  list: { n: 1 },
  basket: { n: 1 },
};

// ---- the draft basket ----------------------------------------------------------------

// Puts the line into the basket (replacing the product's line in place);
// false, and nothing changed, for a line that is not in euro.
export function upsertDraft(line) {
  return upsert_line(line);
}

export function removeDraft(productId) {
  remove_line(productId);
}

// Sets the quantity of the product's line; the basket is not drawn again.
export function setDraftQty(productId, qty) {
  set_line_qty(productId, qty);
}

// The quantity the basket holds for the product, or null.
export function draftQtyOf(productId) {
  return line_qty(productId);
}

export function clearDraft() {
  clear_lines();
}

export { draft_lines, on_draft_change };

// What order entry needs beside the basket: a product whose modules were
// changed enters it as its saved configuration.
export { materialize_configuration } from './configurations.js';
export { working_composition } from './sheet_state.js';

// ---- the orders list ------------------------------------------------------------------

// Whether an order passes the status filter and the search: an id that
// begins with it, or an e-mail that holds it, both in any letter case.
export function order_matches(order, search, status) {
  if (status && order?.status !== status) return false;
  const query = String(search ?? '').trim().toLowerCase();
  if (!query) return true;
  return String(order?.orderId ?? '').toLowerCase().startsWith(query)
    || String(order?.customerEmail ?? '').toLowerCase().includes(query);
}

function order_row(order) {
  const actions = [
    button(translate('Details'), { 'data-order-detail': order.orderId, 'aria-haspopup': 'dialog', 'data-i18n': 'Details' }),
  ];
  if (order.status !== 'cancelled') {
    actions.push(button(translate('Cancel'), { class: 'btn btn-small btn-danger', 'data-order-id': order.orderId }));
  }
  return make('tr', {},
    cell(make('span', { class: 'mono', title: order.orderId }, short_id(order.orderId))),
    cell(order.customerEmail ?? ''),
    cell(format_currency(order.amount, order.currency)),
    cell(order_chip(order)),
    cell(format_time(order.updatedAt)),
    cell(...actions));
}

function draw_list() {
  const orders = page.model?.orders ?? [];
  const passing = orders.filter((o) => order_matches(o, page.search, page.status));
  const filtered = page.search.trim() !== '' || page.status !== '';
  ordersUi['orders-count'].textContent = filtered
    ? translate('{a} of {b}', { a: passing.length, b: orders.length })
    : String(orders.length);
  const { rows, pager } = render_pager(passing, page.list, draw_list);
  const body = ordersUi['orders-body'];
  body.replaceChildren(...append_pager_row(rows.map(order_row), pager, COLUMNS));
  enable_row_navigation(body);
  const empty = ordersUi['orders-empty'];
  empty.textContent = translate(orders.length === 0
    ? 'No orders yet — the projection is empty until events arrive.'
    : 'No orders match the current search and status filters.');
  show(empty, passing.length === 0);
}

// ---- the basket -------------------------------------------------------------------------

function basket_row(line) {
  const qty = make('input', {
    class: 'draft-qty', type: 'number', min: '1', step: '1', value: String(line.qty ?? 1),
    'aria-label': translate('Qty'), 'data-product-id': line.productId,
  });
  const name = line.variant ? `${line.name ?? ''} — ${line.variant}` : (line.name ?? '');
  const price = Number(line.price) > 0 ? format_currency(Number(line.price), line.currency || 'EUR') : '—';
  return make('tr', {},
    cell(name),
    cell(line.code || '—'),
    cell(line.fabric || '—'),
    cell(qty),
    cell(price),
    cell(
      button('✎', { 'data-edit': line.productId, title: translate('Edit — reopen the product') }),
      button('✕', {
        class: 'btn btn-small btn-danger', 'data-remove': line.productId, title: translate('Remove from the list'),
      }),
    ));
}

function draw_basket() {
  if (!page.wired) return;
  const lines = draft_lines();
  const { rows, pager } = render_pager(lines, page.basket, draw_basket);
  ordersUi['new-orders-body'].replaceChildren(...append_pager_row(rows.map(basket_row), pager, COLUMNS));
  show(ordersUi['new-orders-empty'], lines.length === 0);
  ordersUi.makeOrder.disabled = !make_order_enabled();
}

// A quantity field's value as the basket takes it: whole, at least 1.
export function basket_qty(value) {
  const qty = Math.round(Number(value));
  return Number.isFinite(qty) && qty >= 1 ? qty : 1;
}

function on_qty_change(event) {
  const field = event.target;
  if (!field.classList?.contains('draft-qty')) return;
  const qty = basket_qty(field.value);
  field.value = String(qty);
  setDraftQty(field.dataset.productId, qty);
}

function on_basket_click(event) {
  const target = event.target.closest?.('button');
  if (!target) return;
  if (target.dataset.remove !== undefined) removeDraft(target.dataset.remove);
  else if (target.dataset.edit !== undefined) page.edit?.(target.dataset.edit);
}

// ---- tabs and wiring --------------------------------------------------------------------------

function select_tab(which) {
  for (const [tab, pane, name] of [['orders-tab-all', 'orders-pane-all', 'all'], ['orders-tab-new', 'orders-pane-new', 'new']]) {
    const active = String(which === name);
    ordersUi[tab].setAttribute('data-active', active);
    ordersUi[tab].setAttribute('aria-selected', active);
    show(ordersUi[pane], which === name);
  }
}

export function showNewOrdersTab() {
  select_tab('new');
}

// What the basket's edit button calls with a product id.
export function onEditDraft(callback) {
  page.edit = callback;
}

function on_list_click(event) {
  const target = event.target.closest?.('button');
  if (!target) return;
  if (target.dataset.orderDetail !== undefined) open_detail(target.dataset.orderDetail);
  else if (target.dataset.orderId !== undefined) page.cancel?.(target.dataset.orderId);
}

function wire() {
  for (const id of IDS) ordersUi[id] = document.getElementById(id);
  ordersUi['orders-tab-all'].addEventListener('click', () => select_tab('all'));
  ordersUi['orders-tab-new'].addEventListener('click', () => select_tab('new'));
  ordersUi['orders-search'].addEventListener('input', (event) => {
    page.search = event.target.value;
    page.list.n = 1;
    draw_list();
  });
  ordersUi['orders-status'].addEventListener('change', (event) => {
    page.status = event.target.value;
    page.list.n = 1;
    draw_list();
  });
  ordersUi['orders-body'].addEventListener('click', on_list_click);
  ordersUi['new-orders-body'].addEventListener('change', on_qty_change);
  ordersUi['new-orders-body'].addEventListener('click', on_basket_click);

  const make_order = make('button', {
    type: 'button', class: 'btn btn-primary make-order-btn', 'aria-describedby': 'new-orders-empty',
    'data-i18n': 'Make Order', disabled: true,
  }, translate('Make Order'));
  make_order.addEventListener('click', open_deal_modal);
  ordersUi['new-order-btn'].after(make_order);
  ordersUi.makeOrder = make_order;
  ordersUi.dealModal = build_deal_modal(ordersUi['orders-view']);
  ordersUi.detailDialog = build_detail_dialog(ordersUi['orders-view']);
  wire_deal_flow(draw_basket, show_toast);
  on_draft_change(draw_basket);
}

// Remembers the cancel callback; wires the page on the first call.
export function initOrders(cancel) {
  page.cancel = cancel ?? null;
  if (page.wired) return;
  wire();
  page.wired = true;
  select_tab('all');
  draw_basket();
}

// Draws the list, the basket and the detail from the model while the view is shown.
export function renderOrders(model) {
  if (!page.wired || ordersUi['orders-view'].hidden) return;
  page.model = model ?? null;
  draw_list();
  draw_basket();
  draw_detail(page.model);
}
