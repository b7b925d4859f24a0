// The categories page: the category tree with its search, the create form,
// and the rename, move and delete flows of each row.
import { error_text, whCategoryCreate, whCategoryDelete, whCategoryUpdate } from '../ui_api.js';
import { translate } from '../i18n.js';
import { append_pager_row, render_pager, skeleton_rows } from '../pager.js';
import { confirm_delete } from '../confirm.js';
import {
  askFlow, current_warehouse_model, option, row_actions_menu, run_warehouse_command, tree_filter,
  tree_name_cell, tree_rows, warehouse_hydrated, warehouse_tenant_guard,
} from './page_utils.js';
import { show_line } from './table_cells.js';

const COLUMNS = 2;

// The elements the page needs.
export const CATEGORY_IDS = Object.freeze([
  'wh-categories-count', 'wh-category-new-btn', 'wh-category-search', 'wh-category-form', 'wh-category-name',
  'wh-category-parent', 'wh-category-form-cancel', 'wh-category-form-error', 'wh-categories-table',
  'wh-categories-body', 'wh-categories-empty',
]);

const state = {
  search: '',
  expanded: new Set(),
  page: { n: 1 },
  creating: false,
};

const $ = (id) => document.getElementById(id);

const id_of = (category) => category.categoryId;
const parent_of = (category) => category.parentId ?? null;
const name_of = (category) => category.name;

const categories_of = (model) => (Array.isArray(model?.categories) ? model.categories : []);

// The category and, level by level, every category below it, taken from all
// categories; the category first, then its children in the collection's
// order, then theirs.
export function category_subtree(categories, category_id) {
  const subtree = [category_id];
  const inside = new Set(subtree);
  for (let level = subtree; level.length > 0;) {
    const parents = new Set(level);
    level = categories.map(id_of).filter((id, i) => !inside.has(id) && parents.has(parent_of(categories[i])));
    for (const id of level) inside.add(id);
    subtree.push(...level);
  }
  return subtree;
}

// ---- the table ---------------------------------------------------------------------------

function toggle(id) {
  if (state.expanded.has(id)) state.expanded.delete(id);
  else state.expanded.add(id);
  render_categories(current_warehouse_model());
}

function actions_cell(category) {
  const cell = document.createElement('td');
  cell.className = 'actions';
  const name = String(category.name ?? '');
  const run = (flow) => () => run_warehouse_command(() => flow(category));
  cell.append(row_actions_menu.create(translate('actions for {code}', { code: name }), [
    { text: translate('Rename'), title: translate('rename {name}', { name }), action: run(rename_flow) },
    { text: translate('Move'), title: translate('move {name} under another parent', { name }), action: run(move_flow) },
    { text: translate('Delete'), title: translate('delete {name}', { name }), action: run(delete_flow) },
  ]));
  return cell;
}

function category_row({ item, depth, open, last }, children, closed) {
  const row = document.createElement('tr');
  row.dataset.categoryId = item.categoryId;
  const count = children.get(item.categoryId)?.length ?? 0;
  if (count > 0) row.className = 'cat-parent';
  const id = item.categoryId;
  const cell = tree_name_cell(id, item.name, depth, open, last, count > 0, closed.has(id), toggle);
  const counter = cell.querySelector('.cat-count');
  if (counter && count > 0) counter.textContent = String(count);
  row.append(cell, actions_cell(item));
  return row;
}

// The form's parent drop-down: the top level, then every category.
function refill_parents(categories) {
  const select = $('wh-category-parent');
  const chosen = select.value;
  select.replaceChildren(option('', translate('— top level —')),
    ...categories.map((category) => option(category.categoryId, category.name)));
  select.value = chosen;
}

// Draws the categories page from the model.
export function render_categories(model) {
  const categories = categories_of(model);
  const filtered = tree_filter(categories, id_of, parent_of, name_of, state.search);
  $('wh-categories-count').textContent = String(filtered.length);

  const searching = state.search.trim() !== '';
  const closed = new Set();
  if (!searching) {
    const ids = new Set(filtered.map(id_of));
    for (const category of filtered) {
      const parent = parent_of(category);
      if (ids.has(parent) && !state.expanded.has(parent)) closed.add(parent);
    }
  }
  const { rows, childrenOf } = tree_rows(filtered, id_of, parent_of, closed);
  const { rows: shown, pager } = render_pager(rows, state.page, () => render_categories(model));

  const empty = $('wh-categories-empty');
  const body = $('wh-categories-body');
  const waiting = filtered.length === 0 && !warehouse_hydrated();
  empty.hidden = filtered.length > 0 || waiting;
  empty.textContent = translate(categories.length === 0
    ? 'No categories yet — create one with “New category” above.'
    : 'No categories match the search.');
  if (waiting) body.replaceChildren(...skeleton_rows(COLUMNS));
  else body.replaceChildren(...append_pager_row(shown.map((r) => category_row(r, childrenOf, closed)), pager, COLUMNS));
  refill_parents(categories);
}

// ---- row flows ---------------------------------------------------------------------------

async function rename_flow(category) {
  const answer = await askFlow(translate('Rename — {name}', { name: category.name }), [
    { key: 'name', label: translate('New name'), type: 'text', placeholder: category.name, required: true },
  ]);
  if (!answer) return false;
  const name = answer.name.trim();
  if (name === '' || name === category.name) return false;
  await whCategoryUpdate(category.categoryId, undefined, name);
  return true;
}

async function move_flow(category) {
  const categories = categories_of(current_warehouse_model());
  const inside = new Set(category_subtree(categories, category.categoryId));
  const answer = await askFlow(translate('Move — {name}', { name: category.name }), [{
    key: 'parent',
    label: translate('New parent'),
    optionPlaceholder: translate('— keep current parent —'),
    options: [
      { value: 'none', label: translate('— top level —') },
      ...categories.filter((c) => !inside.has(c.categoryId)).map((c) => ({ value: c.categoryId, label: c.name })),
    ],
  }]);
  if (!answer || answer.parent === '') return false;
  await whCategoryUpdate(category.categoryId, answer.parent === 'none' ? '' : answer.parent);
  return true;
}

async function delete_flow(category) {
  const categories = categories_of(current_warehouse_model());
  const by_id = new Map(categories.map((c) => [c.categoryId, c]));
  const below = category_subtree(categories, category.categoryId).slice(1)
    .map((id) => by_id.get(id)?.name ?? String(id).slice(0, 8));
  const message = below.length > 0
    ? translate('“{name}” has {n} subcategories inside ({names}). Deleting it deletes all of them too.',
      { name: category.name, n: below.length, names: below.join(', ') })
    : translate('Delete “{name}”? This cannot be undone.', { name: category.name });
  if (!(await confirm_delete(message))) return false;
  await whCategoryDelete(category.categoryId);
  return true;
}

// ---- the create form ---------------------------------------------------------------------

function reset_form() {
  $('wh-category-form').reset();
  show_line($('wh-category-form-error'), '');
}

async function create_category(event) {
  event.preventDefault();
  if (state.creating) return;
  const form = $('wh-category-form');
  const submit = form.querySelector('[type="submit"]');
  const error = $('wh-category-form-error');
  const name = $('wh-category-name').value.trim();
  const parent = $('wh-category-parent').value.trim();
  show_line(error, '');
  state.creating = true;
  submit.disabled = true;
  try {
    warehouse_tenant_guard();
    if (name === '') throw new Error(translate('category: name is required'));
    await whCategoryCreate(name, parent === '' ? undefined : parent);
    $('wh-category-name').value = '';
    $('wh-category-parent').value = '';
  } catch (failure) {
    show_line(error, error_text(failure));
  } finally {
    state.creating = false;
    submit.disabled = false;
  }
}

// True while the create form is open with a name typed into it.
export function category_form_has_text() {
  return !$('wh-category-form').hidden && $('wh-category-name').value !== '';
}

// Binds the new-category button, the create form and the search field.
export function wire_categories() {
  const form = $('wh-category-form');
  $('wh-category-new-btn').addEventListener('click', () => { form.hidden = !form.hidden; });
  form.addEventListener('submit', create_category);
  $('wh-category-form-cancel').addEventListener('click', () => {
    reset_form();
    form.hidden = true;
  });
  $('wh-category-search').addEventListener('input', (event) => {
    state.search = event.target.value;
    state.page.n = 1;
    render_categories(current_warehouse_model());
  });
}
