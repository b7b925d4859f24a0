// The fabrics page: the supplier companies' catalogs with their fabric items,
// one column per producer firm with the fabric's group and price for it, and
// the changes an operator makes to a catalog (each republishes it whole).
import { current_language, translate } from '../i18n.js';
import { whCompanyCatalogDelete, whProducerFabricPriceSet } from '../ui_api.js';
import { confirm_delete } from '../confirm.js';
import { skeleton_rows } from '../pager.js';
import { enable_row_navigation } from '../ui_shell.js';
import {
  normalize_price_group, resolve_image_url, row_actions_menu, run_warehouse_command,
  tree_filter, tree_name_cell, tree_rows, warehouse_hydrated, warehouse_redraw,
} from './page_utils.js';
import { fabric_price_ranges, model_firm_map, producer_prices_by_firm } from './fabric_prices.js';
import { bg_compare, bg_key } from './bg_text.js';
import {
  PRICE_GROUPS, fabric_lookup, format_fabric_price, item_details, price_flow_answer, price_flow_preset, subtree_slugs,
} from './company_catalog_rules.js';
import {
  follow_catalog_commands, forget_catalog_copy, load_record_editor, newest_catalog, note_catalog_rows, republish_catalog,
} from './catalog_publishing.js';
import { open_company_item } from './company_item_dialog.js';

const $ = (id) => document.getElementById(id);

// The elements of the fabrics page and its item dialog.
export const CATALOG_IDS = Object.freeze([
  'wh-fabrics-count', 'wh-fabric-search', 'wh-company-catalog', 'company-item-dialog', 'company-item-title',
  'company-item-media', 'company-item-body', 'company-item-close-x',
]);

const page = { search: '', expanded: new Set() };

// ---- lookups kept while the collections they read stay the same ----------------------

function kept(names, compute) {
  let last = null;
  let value;
  return (model) => {
    const inputs = names.map((name) => model?.[name]);
    if (!last || inputs.some((input, i) => input !== last[i])) {
      value = compute(model);
      last = inputs;
    }
    return value;
  };
}

const producer_columns = kept(['models', 'products', 'firms'], (model) => {
  const names = new Map((model?.firms ?? []).map((f) => [f.firmId, f.name]));
  const firms = [...new Set(model_firm_map(model).values())];
  return firms.map((firmId) => ({ firmId, label: String(names.get(firmId) ?? firmId) }))
    .sort((a, b) => bg_compare(a.label, b.label));
});
const lookup_of = kept(['fabrics', 'fabricVariants', 'producerFabricPrices'], fabric_lookup);

// ---- the group and price of a fabric for a producer --------------------------------------

// Asks a producer's group and price of a fabric and sets them; answers
// whether a command was sent. Fails with the check's text.
export async function producerFabricPriceFlow(model, firm_id, firm_name, fabric_name, fabric_id) {
  const row = producer_prices_by_firm(model).get(firm_id)?.get(fabric_id) ?? null;
  const found = fabric_price_ranges(model).get(firm_id)?.get(fabric_id) ?? null;
  const info = found && { ...found, group: normalize_price_group(found.group) };
  const preset = price_flow_preset(row, info);
  const language = current_language();
  let now = translate('no price yet');
  if (preset.single !== null) now = format_fabric_price(preset.single, preset.single, language);
  else if (preset.range) now = translate('price per product');
  const placeholders = preset.range
    ? { priceEur: translate('by product: {range}', { range: format_fabric_price(info.minPrice, info.maxPrice, language) }) }
    : {};
  const open = await load_record_editor();
  const answer = await open({
    title: translate('Group and price — {fabric}', { fabric: fabric_name }),
    subtitle: translate('{company} — now: {group} · {price}', {
      company: firm_name, group: info ? `Група ${info.group}` : '—', price: now,
    }),
    record: { priceGroup: preset.group, priceEur: preset.price },
    selects: { priceGroup: [{ value: '', label: '—' }, ...PRICE_GROUPS.map((g) => ({ value: g, label: g }))] },
    placeholders,
  });
  if (!answer) return false;
  const read = price_flow_answer(answer.record);
  if (read.error) throw new Error(translate(read.error));
  await whProducerFabricPriceSet(firm_id, fabric_id, read.group, read.priceEur);
  return true;
}

// ---- the actions of a row --------------------------------------------------------------

async function edit_company(row) {
  const base = newest_catalog(row);
  const name = String(base.company?.name ?? '');
  const open = await load_record_editor();
  const answer = await open({
    title: translate('Edit company — {name}', { name }),
    subtitle: translate('saving republishes the whole catalog on the bus'),
    record: base.company ?? {},
    readonly: ['slug'],
  });
  if (!answer) return false;
  if (!String(answer.record.name ?? '').trim()) throw new Error(translate('company name is required'));
  return republish_catalog(row, (catalog) => {
    catalog.company = { ...answer.record, slug: catalog.company?.slug };
  });
}

async function delete_company(row) {
  const n = (row.nodes ?? []).filter((node) => node?.type === 'item').length;
  const name = String(row.company?.name ?? '');
  const message = translate('Delete the “{name}” catalog ({n} fabrics)? This cannot be undone.', { name, n });
  if (!(await confirm_delete(message, 'Delete'))) return false;
  await whCompanyCatalogDelete(row.firmId);
  forget_catalog_copy(row.firmId);
  return true;
}

async function edit_item(row, slug) {
  const node = newest_catalog(row).nodes.find((n) => n.slug === slug);
  if (!node) return false;
  const open = await load_record_editor();
  const answer = await open({
    title: translate('Edit {kind} — {name}', { kind: translate('fabric'), name: node.name }),
    subtitle: translate('every field of the raw fabric record — saving republishes the catalog'),
    name: String(node.name ?? ''),
    record: node.data ?? node.summary ?? {},
  });
  if (!answer) return false;
  if (!answer.name) throw new Error(translate('name is required'));
  return republish_catalog(row, (catalog) => {
    const target = catalog.nodes.find((n) => n.slug === slug);
    if (!target) return false;
    target.name = answer.name;
    target.data = answer.record;
    return true;
  });
}

async function delete_item(row, slug) {
  const nodes = newest_catalog(row).nodes;
  const node = nodes.find((n) => n.slug === slug);
  if (!node) return false;
  const doomed = subtree_slugs(nodes, slug);
  const below = nodes.filter((n) => n.slug !== slug && doomed.has(n.slug));
  const message = below.length
    ? translate('“{name}” has {n} sub-nodes inside ({names}). Deleting it deletes all of them too.', {
      name: node.name, n: below.length, names: below.map((n) => n.name).join(', '),
    })
    : translate('Delete “{name}”? This cannot be undone.', { name: node.name });
  if (!(await confirm_delete(message, 'Delete'))) return false;
  return republish_catalog(row, (catalog) => {
    catalog.nodes = catalog.nodes.filter((n) => !doomed.has(n.slug));
  });
}

function actions_cell(name, edit, remove) {
  const cell = document.createElement('td');
  cell.className = 'actions';
  cell.addEventListener('click', (event) => event.stopPropagation());
  const title = translate('actions for {name}', { name });
  cell.append(row_actions_menu.create(title, [
    { text: translate('Edit'), title, action: () => run_warehouse_command(edit) },
    { text: translate('Delete'), title: translate('delete {name}', { name }), action: () => run_warehouse_command(remove) },
  ]));
  return cell;
}

// ---- drawing ---------------------------------------------------------------------------

function text_cell(text, className) {
  const cell = document.createElement('td');
  if (className) cell.className = className;
  cell.textContent = text;
  return cell;
}

function flat_rows(catalogs) {
  const rows = [];
  for (const catalog of catalogs) {
    const slug = catalog.company?.slug;
    const company_key = `company:${slug}`;
    rows.push({ key: company_key, parent: null, type: 'company', name: String(catalog.company?.name ?? ''), catalog });
    for (const node of catalog.nodes ?? []) {
      if (node?.type !== 'item') continue;
      rows.push({ key: `${slug}:${node.slug}`, parent: company_key, type: 'item', name: String(node.name ?? ''), catalog, node });
    }
  }
  return rows;
}

function company_row(entry, tree_row, shown_items, collapsed) {
  const tr = document.createElement('tr');
  tr.className = 'company-cat-company';
  const toggle = () => {
    if (page.expanded.has(entry.key)) page.expanded.delete(entry.key);
    else page.expanded.add(entry.key);
    warehouse_redraw();
  };
  const name = tree_name_cell(entry.key, entry.name, tree_row.depth, tree_row.open, tree_row.last, shown_items > 0, collapsed, toggle);
  name.querySelector('.cat-count').hidden = true;
  const logo = resolve_image_url(entry.catalog.company?.logo);
  if (logo) {
    const label = name.querySelector('.cat-label');
    const wrapper = document.createElement('span');
    wrapper.className = 'company-name';
    const img = document.createElement('img');
    img.className = 'company-logo';
    img.alt = '';
    img.src = logo;
    label.replaceWith(wrapper);
    wrapper.append(img, label);
  }
  tr.append(name);
  return tr;
}

function price_cell(entry, column, fabric_id, info, model) {
  const cell = text_cell('', 'cat-cell');
  if (info) {
    const group = document.createElement('span');
    group.className = 'cat-group';
    group.textContent = normalize_price_group(info.group);
    cell.append(group);
    if (info.minPrice != null && info.minPrice > 0 && info.minPrice === info.maxPrice) {
      const price = document.createElement('span');
      price.className = 'cat-price';
      price.textContent = format_fabric_price(info.minPrice, info.maxPrice, current_language());
      cell.append(price);
    }
  }
  if (fabric_id) {
    cell.classList.add('cat-cell-editable');
    cell.title = translate('edit group and price — {company}', { company: column.label });
    cell.addEventListener('click', (event) => {
      event.stopPropagation();
      run_warehouse_command(() => producerFabricPriceFlow(model, column.firmId, column.label, entry.name, fabric_id));
    });
  }
  return cell;
}

function item_row(entry, tree_row, columns, lookup, ranges, model) {
  const tr = document.createElement('tr');
  tr.className = 'company-cat-item';
  tr.append(tree_name_cell(entry.key, entry.name, tree_row.depth, tree_row.open, tree_row.last, false, false, () => {}));
  const fabric_id = lookup.get(`${entry.catalog.firmId}|${bg_key(entry.name)}`);
  for (const column of columns) {
    const info = fabric_id ? ranges.get(column.firmId)?.get(fabric_id) : undefined;
    tr.append(price_cell(entry, column, fabric_id, info, model));
  }
  const details = item_details(entry.node, entry.catalog.display);
  const parts = [];
  if (details.colors) parts.push(translate('{count} colors', { count: details.colors }));
  if (details.pdf) parts.push('PDF');
  if (details.isNew) parts.push('NEW');
  tr.append(text_cell(parts.join(' · '), 'muted'));
  tr.addEventListener('click', () => open_company_item(entry.catalog, entry.node));
  return tr;
}

function head_row(columns) {
  const tr = document.createElement('tr');
  tr.append(Object.assign(document.createElement('th'), { textContent: translate('Catalog') }));
  for (const column of columns) {
    const th = document.createElement('th');
    th.textContent = column.label;
    th.title = `${column.label} — ${translate('Group')} · ${translate('Price')}`;
    tr.append(th);
  }
  tr.append(Object.assign(document.createElement('th'), { textContent: translate('Details') }), document.createElement('th'));
  return tr;
}

// Draws the fabrics page from the model.
export function renderCompanyCatalogs(model) {
  const catalogs = model?.companyCatalogs ?? [];
  note_catalog_rows(catalogs);
  const items = catalogs.reduce((n, c) => n + (c.nodes ?? []).filter((node) => node?.type === 'item').length, 0);
  $('wh-fabrics-count').textContent = String(items);
  const area = $('wh-company-catalog');
  area.replaceChildren();
  if (!catalogs.length) {
    if (!warehouse_hydrated()) {
      const panel = document.createElement('div');
      panel.className = 'panel';
      const table = document.createElement('table');
      table.className = 'table company-cat-table';
      const body = document.createElement('tbody');
      body.append(...skeleton_rows(3));
      table.append(body);
      panel.append(table);
      area.append(panel);
    }
    return;
  }
  const columns = producer_columns(model);
  const lookup = lookup_of(model);
  const ranges = fabric_price_ranges(model);
  const all = flat_rows(catalogs);
  const shown = tree_filter(all, (r) => r.key, (r) => r.parent, (r) => r.name, page.search);
  const searching = page.search.trim() !== '';
  const collapsed = new Set(searching ? [] : shown.filter((r) => r.type === 'company' && !page.expanded.has(r.key)).map((r) => r.key));
  const item_counts = new Map();
  for (const r of shown) if (r.parent) item_counts.set(r.parent, (item_counts.get(r.parent) ?? 0) + 1);
  const { rows } = tree_rows(shown, (r) => r.key, (r) => r.parent, collapsed);

  const panel = document.createElement('div');
  panel.className = 'panel table-wrap';
  const table = document.createElement('table');
  table.className = 'table company-cat-table';
  const head = document.createElement('thead');
  head.append(head_row(columns));
  const body = document.createElement('tbody');
  for (const tree_row of rows) {
    const entry = tree_row.item;
    const row = entry.catalog;
    const name = entry.name;
    if (entry.type === 'company') {
      const count = item_counts.get(entry.key) ?? 0;
      const tr = company_row(entry, tree_row, count, collapsed.has(entry.key));
      for (const _ of columns) tr.append(text_cell('', 'cat-cell'));
      tr.append(text_cell(String(count), 'muted'));
      tr.append(actions_cell(name, () => edit_company(row), () => delete_company(row)));
      body.append(tr);
    } else {
      const tr = item_row(entry, tree_row, columns, lookup, ranges, model);
      tr.append(actions_cell(name, () => edit_item(row, entry.node.slug), () => delete_item(row, entry.node.slug)));
      body.append(tr);
    }
  }
  table.append(head, body);
  panel.append(table);
  area.append(panel);
  enable_row_navigation(body);
  if (searching && rows.length === 0) {
    const empty = document.createElement('p');
    empty.className = 'empty';
    empty.textContent = translate('No fabrics match the search.');
    area.append(empty);
  }
}

// Wires the search box; every keystroke redraws at once.
export function wireCatalogsPage() {
  follow_catalog_commands();
  $('wh-fabric-search').addEventListener('input', (event) => {
    page.search = event.target.value;
    warehouse_redraw();
  });
}

export { wireCompanyItemDialog } from './company_item_dialog.js';
