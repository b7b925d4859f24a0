// The customers page: the customers derived from the orders and a dossier
// with one customer's history and webshop orders. It sends no command.
import { format_currency, format_time, short_id, translate } from '../i18n.js';
import { append_pager_row, render_pager } from '../pager.js';
import { format_date, group_customers } from './customers.js';
import { button, cell, keep_escape_in, make, show as reveal, status_chip } from './elements.js';

export { format_date, group_customers };

const COLUMNS = 4;

const IDS = [
  'cust-view', 'cust-count', 'cust-table', 'cust-body', 'cust-empty', 'cust-dossier', 'cust-dossier-email', 'cust-kv',
  'cust-orders-table', 'cust-orders-body', 'cust-orders-empty', 'cust-webshop-table', 'cust-webshop-body',
  'cust-webshop-empty', 'cust-back',
];

// The page's elements, by id.
export const customersUi = {};

const page = {
  wired: false,
  customers: [],
  email: null,
  list: { n: 1 },
  history: { n: 1 },
};

const lifetime = (customer) => (customer.totals.length
  ? customer.totals.map(([currency, sum]) => format_currency(sum, currency)).join(' · ')
  : '—');

function customer_row(customer) {
  return make('tr', {},
    cell(button(customer.email, { class: 'btn btn-small' }, () => openDossier(customer.email))),
    cell(String(customer.orders.length)),
    cell(lifetime(customer)),
    cell(format_date(customer.lastAt)));
}

function draw_list() {
  customersUi['cust-count'].textContent = String(page.customers.length);
  reveal(customersUi['cust-empty'], page.customers.length === 0);
  const { rows, pager } = render_pager(page.customers, page.list, draw_list);
  customersUi['cust-body'].replaceChildren(...append_pager_row(rows.map(customer_row), pager, COLUMNS));
}

function discount_cell(order) {
  if (!order.discountCode) return cell('—');
  const amount = order.discount === undefined || order.discount === null
    ? '' : ` (${format_currency(order.discount, order.currency)})`;
  return cell(`${order.discountCode}${amount}`);
}

// An order of the dossier; the webshop table adds the discount cell.
function order_row(order, with_discount) {
  return make('tr', {},
    cell(make('span', { class: 'mono', title: order.orderId }, short_id(order.orderId))),
    cell(format_currency(order.amount, order.currency)),
    with_discount && order.source === 'webshop' ? discount_cell(order) : null,
    cell(status_chip(order.status, order.status ?? '', order.status === 'cancelled' ? order.cancelReason : null)),
    cell(format_time(order.updatedAt)));
}

function kv(customer) {
  const pairs = [
    ['Customer', customer.email],
    ['Name (from webshop)', customer.webshopName ?? '—'],
    ['Phone (from webshop)', customer.webshopPhone ?? '—'],
    ['Orders', String(customer.orders.length)],
    ['Active', String(customer.active)],
    ['Cancelled', String(customer.cancelled)],
    ['Lifetime value', lifetime(customer)],
    ['First order', format_date(customer.firstAt)],
    ['Last order', format_date(customer.lastAt)],
  ];
  return pairs.flatMap(([term, value]) => [make('dt', {}, translate(term)), make('dd', {}, value ?? '')]);
}

function close_dossier() {
  if (customersUi['cust-dossier'].open) customersUi['cust-dossier'].close();
  page.email = null;
}

function draw_dossier() {
  const customer = page.customers.find((c) => c.email === page.email);
  if (!customer) {
    close_dossier();
    draw_list();
    return;
  }
  customersUi['cust-dossier-email'].textContent = customer.email;
  customersUi['cust-kv'].replaceChildren(...kv(customer));
  const { rows, pager } = render_pager(customer.orders, page.history, draw_dossier);
  customersUi['cust-orders-body'].replaceChildren(
    ...append_pager_row(rows.map((o) => order_row(o, false)), pager, COLUMNS));
  reveal(customersUi['cust-orders-empty'], customer.orders.length === 0);
  customersUi['cust-webshop-body'].replaceChildren(...customer.webshopOrders.map((o) => order_row(o, true)));
  reveal(customersUi['cust-webshop-empty'], customer.webshopOrders.length === 0);
}

// Wires the page once: Close, and every close forgets the customer.
export function wireCustomers() {
  if (page.wired) return;
  page.wired = true;
  for (const id of IDS) customersUi[id] = document.getElementById(id);
  customersUi['cust-back'].addEventListener('click', close_dossier);
  keep_escape_in(customersUi['cust-dossier']).addEventListener('close', () => { page.email = null; });
}

// Rebuilds the customers while the view is shown; draws the open dossier, or the list.
export function renderCustomers(model) {
  if (!page.wired || customersUi['cust-view'].hidden) return;
  page.customers = group_customers(model?.orders ?? []);
  if (page.email !== null) draw_dossier();
  else draw_list();
}

// Closes the dossier and draws the list.
export function show() {
  close_dossier();
  draw_list();
}

export function openDossier(email) {
  page.email = email;
  page.history.n = 1;
  draw_dossier();
  if (page.email !== null && !customersUi['cust-dossier'].open) customersUi['cust-dossier'].showModal();
}
