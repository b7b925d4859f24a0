// The state and the tools that every warehouse page shares, and that the
// sales pages borrow: the redraw rule (one active view, drawn from the latest
// model unless a menu or dialog is open), toasts, the tenant guard, the runner
// that wraps every warehouse action, the row-action dialog, the row-actions
// menu, tree rows for parent/child lists, price-group and number parsing, and
// the mapping of stored image paths to loadable addresses.
import { error_text, openPath, openUrl } from '../ui_api.js';
import { convertFileSrc } from '../bridge.js';
import { translate } from '../i18n.js';
import { has_permission } from '../ui_shell.js';
import { active_tenant_type } from '../tenants.js';
import { image_roots } from '../image_roots.js';
import { blocking_dialog_open } from './dialog_backdrop.js';

// ---- page state -----------------------------------------------------------------------

// The views of the warehouse pages, view key → element id.
export const WAREHOUSE_VIEWS = Object.freeze({
  'wh-products': 'warehouse-view',
  'wh-transfers': 'wh-transfers-view',
  'wh-movements': 'wh-movements-view',
  'wh-count': 'wh-count-view',
  'wh-report': 'wh-report-view',
  'wh-categories': 'wh-categories-view',
  'wh-fabrics': 'wh-fabrics-view',
  'wh-codes': 'wh-codes-view',
});

const NAV_ENTRIES = Object.freeze([
  'nav-wh-products', 'nav-wh-categories', 'nav-wh-fabrics', 'nav-wh-transfers', 'nav-wh-movements',
  'nav-wh-count', 'nav-wh-report', 'nav-wh-codes',
]);

export const GUARD_TEXT =
  'warehouse commands operate the warehouse tenant — switch the tenant selector (top bar) to the warehouse first';
export const ACCEPTED_TEXT = 'Command accepted — the projection is updating live.';

const state = {
  model: null,
  hydrated: false,
  selected_product: '',
  view: 'wh-products',
  last_rendered: new Map(),
  open_menu: null,
  toasts: [],
  renderers: {},
  wiring: [],
  flow: { resolve: null, fields: [] },
  wired: false,
};

const $ = (id) => document.getElementById(id);

// Gives the renderer of each view key (the registry entry's table).
export function set_view_renderers(table) {
  state.renderers = { ...table };
}

// Gives the wiring steps that `wire_warehouse_pages` runs after its own.
export function set_page_wiring(steps) {
  state.wiring = [...steps];
}

export function current_warehouse_model() {
  return state.model;
}

export function warehouse_hydrated() {
  return state.hydrated;
}

export function selected_product_id() {
  return state.selected_product;
}

export function set_selected_product_id(id) {
  state.selected_product = typeof id === 'string' ? id : '';
}

export function active_warehouse_view() {
  return state.view;
}

// ---- the redraw rule -----------------------------------------------------------------

function render_view(key) {
  const render = state.renderers[key];
  if (typeof render === 'function') render(state.model);
  state.last_rendered.set(key, state.model);
}

// Keeps the model; draws the active view from it unless a menu or a dialog
// that blocks the page is open (a report opened beside the pages does not).
export function set_warehouse_model(model) {
  state.model = model ?? null;
  if (!state.model || state.open_menu || blocking_dialog_open()) return;
  render_view(state.view);
}

// Makes the view (any key beginning with "wh-") active; draws it when it was
// last drawn from another model. A view without a renderer draws nothing.
export function set_warehouse_view(key) {
  if (typeof key !== 'string' || !key.startsWith('wh-')) return;
  state.view = key;
  if (state.model && state.last_rendered.get(key) !== state.model) render_view(key);
}

// After a language switch every view is drawn again when it is next shown.
export function forget_drawn_views() {
  state.last_rendered.clear();
}

export function warehouse_redraw() {
  if (state.model) set_warehouse_model(state.model);
}

export function set_warehouse_hydrated(flag) {
  const hydrated = flag === true;
  if (hydrated === state.hydrated) return;
  state.hydrated = hydrated;
  warehouse_redraw();
}

// ---- permissions -----------------------------------------------------------------------

export function apply_warehouse_permissions(sign_in) {
  const allowed = has_permission(sign_in, 'warehouse', 'manage');
  const ids = [...Object.values(WAREHOUSE_VIEWS), 'warehouse-branch', 'warehouse-toggle', ...NAV_ENTRIES,
    'warehouse-new-btn'];
  for (const id of ids) {
    const el = $(id);
    if (el) el.hidden = !allowed;
  }
}

// ---- toasts ------------------------------------------------------------------------------

export const TOAST_SHOWN_MS = 4000;
export const TOAST_FADE_MS = 220;

function place_toasts() {
  const count = state.toasts.length;
  state.toasts.forEach((toast, i) => {
    toast.style.bottom = `${20 + (count - 1 - i) * 52}px`;
  });
}

// Shows the text for a few seconds; kind "ok" (default) or "err".
export function show_toast(text, kind = 'ok') {
  const toast = document.createElement('div');
  toast.className = `toast toast-${kind === 'err' ? 'err' : 'ok'}`;
  toast.setAttribute('role', 'status');
  toast.setAttribute('popover', 'manual');
  toast.textContent = String(text ?? '');
  document.body.append(toast);
  toast.showPopover?.();
  state.toasts.push(toast);
  place_toasts();
  setTimeout(() => {
    toast.classList.add('toast-out');
    setTimeout(() => {
      if (toast.matches?.(':popover-open')) toast.hidePopover();
      toast.remove();
      const at = state.toasts.indexOf(toast);
      if (at !== -1) state.toasts.splice(at, 1);
      place_toasts();
    }, TOAST_FADE_MS);
  }, TOAST_SHOWN_MS);
}

// ---- the guard and the runner ------------------------------------------------------------

// Fails with the guard text when the active tenant is known not to be a warehouse.
export function warehouse_tenant_guard() {
  const type = active_tenant_type();
  if (type !== null && type !== undefined && type !== 'warehouse') throw new Error(translate(GUARD_TEXT));
}

function clear_error_line(id) {
  const line = $(id);
  if (!line) return;
  line.textContent = '';
  line.hidden = true;
}

// Runs a warehouse action: the guard first, then the action, which answers
// whether it sent a command. A sent command shows the acceptance toast; a
// failure shows its text in the products page's error line and as a toast.
// A given button stays disabled while the action runs.
export async function run_warehouse_command(action, button = null) {
  clear_error_line('wh-new-error');
  clear_error_line('warehouse-error');
  if (button) button.disabled = true;
  try {
    warehouse_tenant_guard();
    const sent = await action();
    if (sent) show_toast(translate(ACCEPTED_TEXT));
  } catch (failure) {
    const text = error_text(failure);
    const line = $('warehouse-error');
    if (line) {
      line.textContent = text;
      line.hidden = false;
    }
    show_toast(text, 'err');
  } finally {
    if (button) button.disabled = false;
  }
}

// ---- the row-action dialog -----------------------------------------------------------------

/**
 * One field of an askFlow dialog.
 * @typedef {object} FlowField
 * @property {string} key            form field name and key of the answer
 * @property {string} label          caption above the control
 * @property {string} [type]         input type ("number", "text"); ignored with options
 * @property {string} [placeholder]
 * @property {string} [min]
 * @property {string} [step]
 * @property {boolean} [required]    only true makes the control required
 * @property {{value: string, label: string}[]} [options]  makes the control a drop-down
 * @property {string} [optionPlaceholder]  the drop-down's empty first entry
 */

// A drop-down entry; its label stays text.
export function option(value, label) {
  const entry = document.createElement('option');
  entry.value = String(value ?? '');
  entry.textContent = String(label ?? '');
  return entry;
}

// A button of the type and classes, holding the text.
function button_of(type, className, text = '') {
  const button = document.createElement('button');
  button.type = type;
  button.className = className;
  button.textContent = text;
  return button;
}

function flow_control(field) {
  if (Array.isArray(field.options)) {
    const select = document.createElement('select');
    select.name = field.key;
    select.required = field.required === true;
    const empty = option('', field.optionPlaceholder ?? translate('— select magazine —'));
    empty.disabled = true;
    empty.selected = true;
    select.append(empty, ...field.options.map((o) => option(o.value, o.label)));
    select.value = '';
    return select;
  }
  const input = document.createElement('input');
  input.name = field.key;
  input.type = field.type || 'text';
  input.autocomplete = 'off';
  if (field.placeholder !== undefined) input.placeholder = field.placeholder;
  if (field.min !== undefined) input.min = field.min;
  if (field.step !== undefined) input.step = field.step;
  input.required = field.required === true;
  return input;
}

function settle_flow(answer) {
  const { resolve } = state.flow;
  state.flow.resolve = null;
  if (resolve) resolve(answer);
}

// Asks for the fields in the row-action dialog. Answers every field key
// mapped to its text ("" when empty), or null when the dialog was closed
// without saving.
export function askFlow(title, fields) {
  const dialog = $('flow-dialog');
  const form = $('flow-form');
  settle_flow(null);
  $('flow-title').textContent = String(title ?? '');
  clear_error_line('flow-error');
  state.flow.fields = [...fields];
  form.replaceChildren();
  for (const field of fields) {
    const label = document.createElement('label');
    const caption = document.createElement('span');
    caption.textContent = String(field.label ?? '');
    label.append(caption, flow_control(field));
    form.append(label);
  }
  const actions = document.createElement('div');
  actions.className = 'order-form-actions';
  const cancel = button_of('button', 'btn', translate('Cancel'));
  cancel.addEventListener('click', () => dialog.close());
  actions.append(cancel, button_of('submit', 'btn btn-primary', translate('Save')));
  form.append(actions);

  const answer = new Promise((resolve) => { state.flow.resolve = resolve; });
  if (!dialog.open) dialog.showModal();
  form.querySelector('input')?.focus();
  return answer;
}

function on_flow_submit(event) {
  event.preventDefault();
  const form = $('flow-form');
  const answer = Object.fromEntries(state.flow.fields.map((field) => [field.key, '']));
  for (const [key, value] of new FormData(form)) answer[key] = String(value);
  const resolve = state.flow.resolve;
  state.flow.resolve = null;
  $('flow-dialog').close();
  if (resolve) resolve(answer);
}

// True while the row-action dialog is open with something typed into it.
export function flow_has_typed_text() {
  const dialog = $('flow-dialog');
  if (!dialog?.open) return false;
  return [...$('flow-form').querySelectorAll('input')].some((input) => input.value !== '');
}

function wire_flow_dialog() {
  $('flow-form').addEventListener('submit', on_flow_submit);
  $('flow-dialog').addEventListener('close', () => settle_flow(null));
}

// ---- the row-actions menu -------------------------------------------------------------------

const SVG = 'http://www.w3.org/2000/svg';

function pencil_icon() {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('width', '13');
  svg.setAttribute('height', '13');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', 'M11 2.5l2.5 2.5L6 12.5H3.5V10z M9.5 4l2.5 2.5');
  path.setAttribute('fill', 'none');
  path.setAttribute('stroke', 'currentColor');
  path.setAttribute('stroke-width', '1.4');
  path.setAttribute('stroke-linejoin', 'round');
  svg.append(path);
  return svg;
}

function place_menu(wrapper, button) {
  const menu = wrapper.querySelector('.row-actions-menu');
  if (!menu) return;
  menu.style.visibility = 'hidden';
  requestAnimationFrame(() => {
    const b = button.getBoundingClientRect();
    const m = menu.getBoundingClientRect();
    let top = b.bottom + 6;
    if (top + m.height > window.innerHeight - 8) top = Math.max(8, b.top - m.height - 6);
    const left = Math.min(b.left, window.innerWidth - m.width - 8);
    menu.style.position = 'fixed';
    menu.style.top = `${top}px`;
    menu.style.left = `${left}px`;
    menu.style.visibility = '';
  });
}

// The one open row-actions menu: build, open, close, is_open, and the
// document-wide click handler that closes it from outside.
export const row_actions_menu = Object.freeze({
  // A wrapper with the icon button (title and accessible name `label`) and a
  // menu of items {text, title, action}; texts come translated.
  create(label, items) {
    const wrapper = document.createElement('div');
    wrapper.className = 'row-actions-wrap';
    const button = button_of('button', 'btn btn-icon');
    button.title = label;
    button.setAttribute('aria-label', label);
    button.setAttribute('aria-haspopup', 'menu');
    button.append(pencil_icon());
    const menu = document.createElement('div');
    menu.className = 'row-actions-menu';
    menu.setAttribute('role', 'menu');
    for (const item of items) {
      const entry = button_of('button', 'btn btn-small', item.text);
      entry.setAttribute('role', 'menuitem');
      if (item.title) entry.title = item.title;
      entry.addEventListener('click', (event) => {
        event.stopPropagation();
        row_actions_menu.close();
        item.action();
      });
      menu.append(entry);
    }
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      if (state.open_menu === wrapper) row_actions_menu.close();
      else row_actions_menu.open(wrapper, button);
    });
    wrapper.append(button, menu);
    return wrapper;
  },
  open(wrapper, button) {
    if (state.open_menu && state.open_menu !== wrapper) row_actions_menu.close();
    wrapper.classList.add('open');
    state.open_menu = wrapper;
    place_menu(wrapper, button);
  },
  close() {
    if (!state.open_menu) return;
    state.open_menu.classList.remove('open');
    state.open_menu = null;
    warehouse_redraw();
  },
  is_open() {
    return state.open_menu !== null;
  },
  on_document_click(event) {
    if (state.open_menu && !state.open_menu.contains(event.target)) row_actions_menu.close();
  },
});

// ---- start-up wiring --------------------------------------------------------------------------

// Wires the row-action dialog, the menu's outside click, the redraw after
// any dialog closes, then each page's own wiring.
export function wire_warehouse_pages() {
  if (state.wired) return;
  state.wired = true;
  wire_flow_dialog();
  document.addEventListener('click', row_actions_menu.on_document_click);
  document.addEventListener('close', (event) => {
    if (event.target instanceof HTMLDialogElement) warehouse_redraw();
  }, true);
  for (const step of state.wiring) step();
}

// ---- image addresses ----------------------------------------------------------------------------

const HENDRAK_SEGMENTS = new Set(['product-images', 'karta-modules', 'configurator-images']);

function is_web_address(path) {
  return path.startsWith('http://') || path.startsWith('https://');
}

// The local file of a stored image path by its first segment, or null when
// its root is unknown.
function image_file(path) {
  const roots = image_roots();
  const first = path.split('/')[0];
  let root = roots.dataset;
  if (first === 'zelt-images') root = roots.zelt;
  else if (HENDRAK_SEGMENTS.has(first)) root = roots.hendrak;
  return root ? `${root}/${path}` : null;
}

// The address that shows a stored image path, or null.
export function resolve_image_url(path) {
  if (typeof path !== 'string' || path === '') return null;
  if (is_web_address(path)) return path;
  const file = image_file(path);
  return file ? convertFileSrc(file) : null;
}

// Opens the file that resolve_image_url shows with the system's default
// application; nothing when its root is unknown or the path is an address.
export function open_dataset_file(path) {
  if (typeof path !== 'string' || path === '' || is_web_address(path)) return;
  const file = image_file(path);
  if (file) openPath(file).catch((failure) => show_toast(error_text(failure), 'err'));
}

export function open_external_url(url) {
  if (typeof url !== 'string' || url === '') return;
  openUrl(url).catch((failure) => show_toast(error_text(failure), 'err'));
}

// ---- tree rows ------------------------------------------------------------------------------------

export const TREE_MAX_DEPTH = 8;

// Rows of a parent/child list in display order, with the children of each
// id. Every item shows at most once; items on a parent cycle never show;
// nothing below depth 8 shows.
export function tree_rows(items, id_of, parent_of, collapsed = new Set()) {
  const ids = new Set(items.map(id_of));
  const childrenOf = new Map();
  const roots = [];
  for (const item of items) {
    const parent = parent_of(item);
    if (parent === null || parent === undefined || parent === '' || !ids.has(parent)) {
      roots.push(item);
    } else {
      if (!childrenOf.has(parent)) childrenOf.set(parent, []);
      childrenOf.get(parent).push(item);
    }
  }
  const rows = [];
  const visited = new Set();
  const spine = [];
  const walk = (parent_id, depth) => {
    const children = childrenOf.get(parent_id) ?? [];
    children.forEach((child, i) => {
      const id = id_of(child);
      if (visited.has(id)) return;
      visited.add(id);
      const last = i === children.length - 1;
      rows.push({ item: child, depth, open: spine.slice(0, depth), last });
      if (depth < TREE_MAX_DEPTH && !collapsed.has(id)) {
        spine[depth] = !last;
        walk(id, depth + 1);
        spine[depth] = false;
      }
    });
  };
  for (const root of roots) {
    const id = id_of(root);
    if (visited.has(id)) continue;
    visited.add(id);
    rows.push({ item: root, depth: 0, open: [], last: true });
    if (childrenOf.has(id) && !collapsed.has(id)) {
      spine[0] = true;
      walk(id, 1);
      spine[0] = false;
    }
  }
  return { rows, childrenOf };
}

// The name cell of a tree row: the guide strip, the label and the count of
// direct children (hidden; the page fills it).
export function tree_name_cell(id, label, depth, open, last, has_children, collapsed, toggle) {
  const cell = document.createElement('td');
  cell.className = 'cat-name';
  cell.style.paddingLeft = `${14 + (depth + 1) * 18}px`;
  const strip = document.createElement('span');
  strip.className = 'cat-tree';
  strip.setAttribute('aria-hidden', 'true');
  for (let u = 0; u <= depth; u++) {
    const column = document.createElement('span');
    const classes = ['cat-col'];
    if (u < depth - 1) {
      // The line of the ancestor one level further in runs on while it has later siblings.
      classes.push(open[u + 1] ? 'cat-spine' : 'cat-gap');
    } else if (u === depth - 1) {
      classes.push('cat-elbow');
      if (last) classes.push('cat-elbow-last');
      if (has_children) classes.push('cat-tick-short');
    } else if (has_children && !collapsed) {
      classes.push('cat-stem');
    }
    column.className = classes.join(' ');
    strip.append(column);
  }
  const toggle_cell = () => toggle(id);
  if (has_children) {
    const button = button_of('button', 'cat-toggle', collapsed ? '▸' : '▾');
    button.setAttribute('aria-expanded', String(!collapsed));
    button.title = translate(collapsed ? 'expand subcategories' : 'collapse subcategories');
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      toggle_cell();
    });
    strip.lastElementChild.append(button);
    cell.classList.add('cat-clickable');
    cell.addEventListener('click', toggle_cell);
  }
  const text = document.createElement('span');
  text.className = 'cat-label';
  text.textContent = String(label ?? '');
  const count = document.createElement('span');
  count.className = 'cat-count';
  count.title = translate('direct subcategories');
  count.hidden = !has_children;
  cell.append(strip, text, count);
  return cell;
}

const bg_lower = (text) => String(text ?? '').trim().toLocaleLowerCase('bg');

// The items whose label holds the query, with all their ancestors, in list order.
export function tree_filter(items, id_of, parent_of, label_of, query) {
  const q = bg_lower(query);
  if (q === '') return items.slice();
  const by_id = new Map(items.map((item) => [id_of(item), item]));
  const kept = new Set();
  for (const item of items) {
    if (!String(label_of(item) ?? '').toLocaleLowerCase('bg').includes(q)) continue;
    let id = id_of(item);
    while (by_id.has(id) && !kept.has(id)) {
      kept.add(id);
      id = parent_of(by_id.get(id));
    }
  }
  return items.filter((item) => kept.has(id_of(item)));
}

// ---- price groups and numbers ------------------------------------------------------------------------

// Pure, so that modules without a page (the price lookups, benchmarks) read them too.
export { normalize_price_group, parse_number, parse_price_group } from './price_text.js';
