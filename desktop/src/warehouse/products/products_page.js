// The products page: all products of the projection with search, three
// filters and paging, and per row a menu of actions that publish warehouse
// commands. It shows only what the model holds; after a command it waits
// for the fact to come back.
import { translate } from '../../i18n.js';
import { enable_row_navigation } from '../../ui_shell.js';
import { append_pager_row, render_pager, skeleton_rows } from '../../pager.js';
import {
  option, row_actions_menu, run_warehouse_command, selected_product_id, set_selected_product_id, warehouse_hydrated,
  warehouse_redraw,
} from '../page_utils.js';
import {
  category_key, category_text, firm_key, firm_text, menu_items, model_fabric_text, price_text, product_status,
  qty_filter_keeps, qty_text,
} from './product_rows.js';
import { delete_product, revoke_assortment, run_product_flow } from './product_flows.js';

const COLUMNS = 9;

export const PRODUCT_IDS = Object.freeze([
  'warehouse-count', 'wh-show-deleted', 'warehouse-new-btn', 'wh-revoke-btn', 'wh-product-search',
  'wh-filter-category', 'wh-filter-firm', 'wh-filter-qty', 'warehouse-table', 'warehouse-body', 'warehouse-empty',
  'warehouse-error',
]);

const page = {
  search: '',
  pager: { n: 1 },
  option_keys: { 'wh-filter-category': null, 'wh-filter-firm': null },
  openers: { edit: () => {}, create: () => {} },
};

const $ = (id) => document.getElementById(id);
const collator = new Intl.Collator('bg');
const by_id = (rows, field) => new Map((rows ?? []).map((row) => [row[field], row]));

// Refills a filter drop-down after its first entry when its keys changed;
// the choice stays when its key is still offered.
function rebuild_filter(id, labelled) {
  labelled.sort((a, b) => collator.compare(a.label, b.label));
  const keys = labelled.map((entry) => entry.key).join('|');
  if (page.option_keys[id] === keys) return;
  page.option_keys[id] = keys;
  const select = $(id);
  const chosen = select.value;
  select.replaceChildren(select.options[0], ...labelled.map((entry) => option(entry.key, entry.label)));
  select.value = labelled.some((entry) => entry.key === chosen) ? chosen : '';
}

function rebuild_filters(products, categories, firms, variants) {
  const category_keys = new Set();
  const firm_keys = new Set();
  for (const product of products) {
    const category = category_key(product);
    if (category !== null) category_keys.add(category);
    const firm = firm_key(product, variants);
    if (firm !== null) firm_keys.add(firm);
  }
  const label = (key, rows) => String(rows.get(key)?.name ?? '') || key;
  rebuild_filter('wh-filter-category', [...category_keys].map((key) => ({ key, label: label(key, categories) })));
  rebuild_filter('wh-filter-firm', [...firm_keys].map((key) => ({ key, label: label(key, firms) })));
}

function cell(content) {
  const td = document.createElement('td');
  if (content instanceof Node) td.append(content);
  else td.textContent = content;
  return td;
}

function status_cell(product) {
  const status = product_status(product);
  if (!status) return cell('—');
  const chip = document.createElement('span');
  chip.className = `chip chip-${status.tone}`;
  chip.textContent = translate(status.label);
  chip.title = status.title;
  return cell(chip);
}

function run_item(key, product) {
  if (key === 'Select') {
    set_selected_product_id(product.productId);
    warehouse_redraw();
  } else if (key === 'Edit') {
    page.openers.edit(product);
  } else if (key === 'Delete') {
    run_warehouse_command(() => delete_product(product));
  } else {
    run_warehouse_command(() => run_product_flow(key, product));
  }
}

function product_row(product, lookups) {
  const row = document.createElement('tr');
  row.dataset.productId = String(product.productId);
  if (product.productId === selected_product_id()) row.classList.add('selected');
  const code = String(product.code ?? '');
  const menu = row_actions_menu.create(translate('actions for {code}', { code }),
    menu_items(product).map(({ key, title }) => ({
      text: translate(key), title: translate(title, { code }), action: () => run_item(key, product),
    })));
  row.append(
    cell(code),
    cell(String(product.name ?? '')),
    cell(model_fabric_text(product)),
    status_cell(product),
    cell(category_text(product, lookups.categories)),
    cell(firm_text(firm_key(product, lookups.variants), lookups.firms)),
    cell(price_text(product)),
    cell(qty_text(product)),
    cell(menu),
  );
  return row;
}

// Draws the table from the model.
export function render_products(model) {
  const all = model?.products ?? [];
  const lookups = {
    categories: by_id(model?.categories, 'categoryId'),
    firms: by_id(model?.firms, 'firmId'),
    variants: by_id(model?.fabricVariants, 'variantId'),
  };
  rebuild_filters(all, lookups.categories, lookups.firms, lookups.variants);

  const query = page.search.trim().toLowerCase();
  const category = $('wh-filter-category').value;
  const firm = $('wh-filter-firm').value;
  const qty = $('wh-filter-qty').value;
  const shown = all.filter((p) => ($('wh-show-deleted').checked || p.deleted !== true)
    && (!query || `${p.code ?? ''} ${p.name ?? ''}`.toLowerCase().includes(query))
    && (!category || category_key(p) === category)
    && (!firm || firm_key(p, lookups.variants) === firm)
    && qty_filter_keeps(p, qty));

  $('warehouse-count').textContent = String(shown.length);
  const { rows, pager } = render_pager(shown, page.pager, warehouse_redraw);
  const body = $('warehouse-body');
  const empty = $('warehouse-empty');
  if (shown.length === 0 && !warehouse_hydrated()) {
    empty.hidden = true;
    body.replaceChildren(...skeleton_rows(COLUMNS));
    return;
  }
  empty.hidden = shown.length !== 0;
  body.replaceChildren(...append_pager_row(rows.map((p) => product_row(p, lookups)), pager, COLUMNS));
  enable_row_navigation(body);
}

function back_to_first_page() {
  page.pager.n = 1;
  warehouse_redraw();
}

// Wires the page once; `openers` open the edit dialog of a product and the
// new-product dialog.
export function wire_products_page(openers) {
  page.openers = openers;
  $('wh-show-deleted').addEventListener('change', warehouse_redraw);
  $('wh-product-search').addEventListener('input', (event) => {
    page.search = event.target.value;
    back_to_first_page();
  });
  for (const id of ['wh-filter-category', 'wh-filter-firm', 'wh-filter-qty']) {
    $(id).addEventListener('change', back_to_first_page);
  }
  $('warehouse-new-btn').addEventListener('click', () => page.openers.create());
  $('wh-revoke-btn').addEventListener('click', () => run_warehouse_command(revoke_assortment));
}
