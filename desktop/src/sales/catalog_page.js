// The catalogue: the shop counter's quick sale. A category tree beside the
// sellable products with their lowest price, and a sell dialog that publishes
// a one-line order of quantity 1 at the discounted price in euro. Offered only
// while the active tenant is a shop or a warehouse.
import { createOrder, error_text } from '../ui_api.js';
import { translate } from '../i18n.js';
import { append_pager_row, render_pager } from '../pager.js';
import { register_page } from '../page_registry.js';
import { active_tenant_type, on_tenant_types } from '../tenants.js';
import { current_view, enable_row_navigation, show_view } from '../ui_shell.js';
import { current_model } from '../ui_store.js';
import { tree_rows } from '../warehouse/page_utils.js';
import {
  build_sell_order, catalog_categories, catalog_price_choice, discount_percent, euro_text, listed_products,
  price_choices, sell_amount,
} from './catalog_rules.js';
import { button, cell, make, show } from './elements.js';

export { catalog_price_choice, build_sell_order };

const COLUMNS = 6;
const SAME_PRICE = 1e-9;

export const CATALOG_IDS = Object.freeze([
  'nav-catalog', 'catalog-view', 'catalog-cats-all', 'catalog-cats-body', 'catalog-count', 'catalog-search',
  'catalog-table', 'catalog-body', 'catalog-empty', 'catalog-dialog', 'catalog-form', 'catalog-detail-title',
  'catalog-detail-meta', 'catalog-detail-error', 'catalog-prices', 'catalog-sell-area', 'sell-email',
  'sell-discount', 'sell-total', 'catalog-cancel',
]);

const $ = (id) => document.getElementById(id);

const page = {
  selected: null,
  expanded: new Set(),
  search: '',
  list: { n: 1 },
  model: null,
};

const sell = { requestId: null, chosen: null };

// True while the active tenant sells: a shop or a warehouse.
export function catalog_available() {
  const type = active_tenant_type();
  return type === 'magazine' || type === 'warehouse';
}

// ---- the category tree --------------------------------------------------------------------

function category_row({ item, depth }, children_of) {
  const id = item.categoryId;
  const parent = (children_of.get(id)?.length ?? 0) > 0;
  const classes = ['catalog-cat', parent ? 'catalog-cat-parent' : '', page.selected === id ? 'catalog-cat-selected' : '']
    .filter(Boolean).join(' ');
  const row = make('div', { class: classes, role: 'treeitem', style: `padding-left: ${12 + 18 * depth}px` });
  if (parent) {
    const open = page.expanded.has(id);
    const toggle = button(open ? '▾' : '▸', {
      class: 'cat-toggle', 'aria-expanded': String(open),
      title: translate(open ? 'collapse subcategories' : 'expand subcategories'),
    });
    toggle.addEventListener('click', (event) => {
      event.stopPropagation();
      if (open) page.expanded.delete(id);
      else page.expanded.add(id);
      render_catalog(page.model);
    });
    row.append(toggle);
  }
  row.append(make('span', { class: 'catalog-cat-name' }, item.name ?? id));
  row.addEventListener('click', () => {
    page.selected = id;
    page.list.n = 1;
    render_catalog(page.model);
  });
  return row;
}

function draw_tree(categories) {
  const collapsed = new Set(categories.map((c) => c.categoryId).filter((id) => !page.expanded.has(id)));
  const { rows, childrenOf } = tree_rows(categories, (c) => c.categoryId, (c) => c.parentId, collapsed);
  $('catalog-cats-body').replaceChildren(...rows.map((row) => category_row(row, childrenOf)));
}

// ---- the product table ----------------------------------------------------------------------------

function product_row(product) {
  const price = catalog_price_choice(product);
  const colour = product.exactColor || product.colorTagName || '—';
  const title = translate(price ? 'Select the SKU' : 'No defined price — it cannot be sold (§1.6)');
  const select = button(translate('Select'), { title, 'aria-label': title, disabled: !price },
    () => open_sell_dialog(product));
  return make('tr', {},
    cell(`${product.code ?? ''} — ${product.name ?? ''}`),
    cell(product.modelName || '—'),
    cell(`${product.fabricName || '—'} / ${colour}`),
    cell(product.categoryName || translate('no category')),
    cell(price ? translate('from {price}', { price: euro_text(price.price) }) : translate('price not set')),
    cell(select));
}

// Draws the tree and the table, or hides the page while the tenant does not sell.
export function render_catalog(model) {
  page.model = model ?? null;
  const available = catalog_available();
  show($('nav-catalog'), available);
  if (!available) {
    show($('catalog-view'), false);
    return;
  }
  const categories = catalog_categories(page.model);
  if (page.selected && !categories.some((c) => c.categoryId === page.selected)) page.selected = null;
  draw_tree(categories);
  const listed = listed_products(page.model, page.search, page.selected);
  $('catalog-count').textContent = String(listed.length);
  const { rows, pager } = render_pager(listed, page.list, () => render_catalog(page.model));
  const body = $('catalog-body');
  body.replaceChildren(...append_pager_row(rows.map(product_row), pager, COLUMNS));
  enable_row_navigation(body);
  show($('catalog-empty'), listed.length === 0);
}

// ---- the sell dialog ----------------------------------------------------------------------------------

export function render_sell_total() {
  if (!sell.chosen) {
    $('sell-total').textContent = '';
    return;
  }
  const d = discount_percent($('sell-discount').value);
  $('sell-total').textContent = translate('{label} · discount {d}% → final price {total}', {
    label: sell.chosen.label, d, total: euro_text(sell_amount(sell.chosen.price, d)),
  });
}

function facts_line(product) {
  const facts = [];
  if (product.modelName) facts.push(translate('model {name}', { name: product.modelName }));
  if (product.fabricName) facts.push(translate('damask {name}', { name: product.fabricName }));
  if (product.exactColor || product.colorTagName) facts.push(product.exactColor || product.colorTagName);
  if (product.categoryName) facts.push(translate('category {name}', { name: product.categoryName }));
  if (product.leadTimeDays !== undefined && product.leadTimeDays !== null) {
    facts.push(translate('on order: {n} days', { n: product.leadTimeDays }));
  }
  return facts.join(' · ');
}

function price_option(product, choice) {
  const radio = make('input', { type: 'radio', name: 'catalog-price' });
  radio.checked = sell.chosen !== null && Math.abs(choice.price - sell.chosen.price) < SAME_PRICE;
  radio.addEventListener('change', () => {
    sell.chosen = { product, price: choice.price, label: choice.label };
    render_sell_total();
  });
  return make('label', { class: 'catalog-price-option' }, radio, ' ', choice.text);
}

export function open_sell_dialog(product) {
  sell.requestId = crypto.randomUUID();
  const choice = catalog_price_choice(product);
  sell.chosen = choice ? { product, price: choice.price, label: choice.label } : null;
  $('catalog-detail-title').textContent = `${product.code ?? ''} — ${product.name ?? ''}`;
  $('catalog-detail-meta').textContent = facts_line(product);
  show($('catalog-detail-error'), false);
  const choices = price_choices(product);
  if (choices.length === 0) sell.chosen = null;
  $('catalog-prices').replaceChildren(...(choices.length
    ? choices.map((c) => price_option(product, c))
    : [make('p', { class: 'muted' }, translate('No defined prices — the SKU cannot be sold (§1.6).'))]));
  show($('catalog-sell-area'), sell.chosen !== null);
  $('sell-email').value = '';
  $('sell-discount').value = '0';
  render_sell_total();
  const dialog = $('catalog-dialog');
  if (!dialog.open) dialog.showModal();
}

async function on_sell(event) {
  event.preventDefault();
  if (!sell.chosen) return;
  const amount = sell_amount(sell.chosen.price, $('sell-discount').value);
  const order = build_sell_order($('sell-email').value.trim(), amount, sell.requestId, sell.chosen.product.productId);
  const error = $('catalog-detail-error');
  try {
    await createOrder(order);
    show(error, false);
    $('catalog-dialog').close();
  } catch (failure) {
    error.textContent = error_text(failure);
    show(error, true);
  }
}

// ---- wiring -----------------------------------------------------------------------------------------------

// The catalogue follows the tenant: shown for a shop or warehouse, hidden otherwise.
export function apply_catalog_rule() {
  show($('nav-catalog'), catalog_available());
}

function tenant_types_known() {
  apply_catalog_rule();
  if (current_view() === 'catalog') show_view('catalog');
  render_catalog(current_model());
}

function sell_unsaved() {
  return $('catalog-dialog').open === true
    && ($('sell-email').value.trim() !== '' || !['', '0'].includes($('sell-discount').value.trim()));
}

export function wire_catalog() {
  $('catalog-cats-all').addEventListener('click', () => {
    page.selected = null;
    page.list.n = 1;
    render_catalog(page.model);
  });
  $('catalog-search').addEventListener('input', (event) => {
    page.search = event.target.value;
    page.list.n = 1;
    render_catalog(page.model);
  });
  $('sell-discount').addEventListener('input', render_sell_total);
  $('catalog-form').addEventListener('submit', on_sell);
  $('catalog-cancel').addEventListener('click', () => $('catalog-dialog').close());
  on_tenant_types(tenant_types_known);
}

register_page({
  name: 'catalog',
  ids: CATALOG_IDS,
  wire: wire_catalog,
  areas: { catalog: render_catalog },
  on_language: render_catalog,
  apply_permissions: apply_catalog_rule,
  view_condition: (key) => key !== 'catalog' || catalog_available(),
  nav_extra: { 'nav-catalog': () => render_catalog(current_model()) },
  unsaved_work: sell_unsaved,
});
