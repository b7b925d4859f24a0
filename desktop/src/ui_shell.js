// The shell of the interface: start-up, the current view and the sidebar that
// switches it, the sign-in state applied to what is shown, the top bar's
// badges and user chip, the status bar, and the keyboard navigation of table
// rows that every page shares.
import {
  authNeedsSetup, authState, loadSnapshot, onHydrated, onSnapshot, onStatus, error_text,
} from './ui_api.js';
import { init_i18n, on_language_change, translate } from './i18n.js';
import { load_image_roots } from './image_roots.js';
import {
  apply_page_permissions, nav_extras, notify_hydrated, notify_language, notify_view, page_ids,
  redraw_areas, run_start_hooks, view_allowed, wire_pages,
} from './page_registry.js';
import { AREAS } from './model_collections.js';
import { current_model, on_snapshot_event, seed_model } from './ui_store.js';

// ---- views and sidebar -------------------------------------------------------------

// View key → element id.
export const VIEWS = Object.freeze({
  console: 'console-view',
  settings: 'settings-view',
  damask: 'damask-view',
  orders: 'orders-view',
  catalog: 'catalog-view',
  customers: 'cust-view',
  accounts: 'accounts-view',
  tenants: 'tenants-view',
  'wh-products': 'warehouse-view',
  'wh-categories': 'wh-categories-view',
  'wh-fabrics': 'wh-fabrics-view',
  'wh-transfers': 'wh-transfers-view',
  'wh-movements': 'wh-movements-view',
  'wh-count': 'wh-count-view',
  'wh-report': 'wh-report-view',
  'wh-codes': 'wh-codes-view',
  'wh-pricelists': 'wh-pricelists-view',
  'wh-publish': 'wh-publish-view',
});

// Sidebar entry id → the view it opens.
export const NAV_ENTRIES = Object.freeze({
  'nav-wh-products': 'wh-products',
  'nav-wh-categories': 'wh-categories',
  'nav-wh-fabrics': 'wh-fabrics',
  'nav-wh-transfers': 'wh-transfers',
  'nav-wh-movements': 'wh-movements',
  'nav-wh-count': 'wh-count',
  'nav-wh-codes': 'wh-codes',
  'nav-wh-report': 'wh-report',
  'nav-wh-pricelists': 'wh-pricelists',
  'nav-wh-publish': 'wh-publish',
  'nav-orders': 'orders',
  'nav-catalog': 'catalog',
  'nav-customers': 'customers',
  'nav-general': 'settings',
  'nav-damask': 'damask',
  'nav-console-sub': 'console',
  'nav-tenants': 'tenants',
  'nav-accounts': 'accounts',
});

// Entries that mark more than their own view as active.
const ACTIVE_FOR = Object.freeze({
  'settings-toggle': (key) => key === 'settings' || key === 'damask',
  'orders-toggle': (key) => key === 'orders' || key === 'customers',
  'warehouse-toggle': (key) => key.startsWith('wh-'),
});

// Branch toggle id → its branch.
const BRANCHES = Object.freeze({
  'warehouse-toggle': 'warehouse-branch',
  'orders-toggle': 'orders-branch',
  'settings-toggle': 'settings-branch',
});

// Views in which Escape goes back to the console.
const ESCAPE_TO_CONSOLE = ['orders-view', 'cust-view', 'warehouse-view', 'settings-view', 'accounts-view'];

// The shell's fixed elements.
export const SHELL_IDS = Object.freeze([
  'sidebar', 'sidebar-toggle', ...Object.keys(BRANCHES), ...Object.values(BRANCHES), ...Object.keys(NAV_ENTRIES),
  'tenant-switcher-wrap', 'tenant-switcher', 'user-chip', 'user-email', 'user-role', 'sign-out-btn',
  'hydrate-badge', 'conn-badge', 'queue-badge',
  ...Object.values(VIEWS),
  'statusbar', 'stat-version', 'stat-events', 'stat-seq', 'stat-consumer', 'stat-error',
  'wh-category-delete-dialog', 'wh-category-delete-heading', 'wh-category-delete-msg',
  'wh-category-delete-yes', 'wh-category-delete-cancel',
  'login-view', 'setup-view',
]);

// ---- state ------------------------------------------------------------------------------

const shell = {
  elements: null,
  view: 'console',
  sign_in: { signedIn: false, permissions: {} },
  needs_setup: false,
  status: null,
  hydrated: false,
};

// Looks up every id once; a missing one stops the load.
export function build_element_map(ids) {
  const elements = {};
  for (const id of ids) {
    const element = document.getElementById(id);
    if (!element) throw new Error(`missing #${id}`);
    elements[id] = element;
  }
  shell.elements = elements;
  return elements;
}

// The element of a fixed id (from the map once it is built).
function element(id) {
  return shell.elements?.[id] ?? document.getElementById(id);
}

export function current_view() {
  return shell.view;
}

export function sign_in_state() {
  return shell.sign_in;
}

// Whether the needs-setup flag is set (nobody has set up the first administrator).
export function needs_setup() {
  return shell.needs_setup;
}

// Sets the needs-setup flag; the next apply_sign_in_state shows or hides the
// set-up screen by it.
export function set_needs_setup(flag) {
  shell.needs_setup = flag === true;
}

// ---- permissions ---------------------------------------------------------------------------

export function has_permission(state, resource, action) {
  if (state?.signedIn !== true) return false;
  const actions = state.permissions?.[resource];
  return Array.isArray(actions) && actions.includes(action);
}

function show(el, visible) {
  if (el) el.hidden = !visible;
}

export function apply_shell_permissions(state) {
  const user = state?.signedIn === true ? state : null;
  const can = (resource, action) => has_permission(state, resource, action);

  show(element('user-chip'), user !== null);
  element('user-email').textContent = user?.username || user?.email || '';
  element('user-role').textContent = user?.role || '';

  show(element('login-view'), user === null);
  show(element('setup-view'), user === null && shell.needs_setup);
  show(element('sidebar'), user !== null);
  show(element('statusbar'), user !== null);

  for (const panel of document.querySelectorAll('.feed-panel')) show(panel, can('feed', 'view'));
  show(document.getElementById('new-order-btn'), can('orders', 'create'));
  const orders_table = document.getElementById('orders-table');
  if (orders_table) {
    for (const row of orders_table.querySelectorAll('tr')) show(row.lastElementChild, can('orders', 'cancel'));
  }
  show(element('nav-accounts'), can('accounts', 'manage'));
  show(document.getElementById('new-account-btn'), can('accounts', 'manage'));

  const settings_any = can('settings', 'view') || can('console', 'view') || can('accounts', 'manage');
  show(element('settings-branch'), settings_any);
  show(element('settings-toggle'), settings_any);
  show(element('orders-branch'), can('console', 'view'));
  show(element('nav-customers'), can('console', 'view'));
  show(element('nav-general'), can('settings', 'view'));
  show(element('nav-damask'), can('settings', 'view'));
  show(element('nav-console-sub'), can('console', 'view'));
}

export function apply_sign_in_state(state) {
  shell.sign_in = state ?? { signedIn: false, permissions: {} };
  apply_shell_permissions(shell.sign_in);
  apply_page_permissions(shell.sign_in);
  show_view(shell.view);
}

// Asks whether set-up is needed, then the sign-in state; applies and answers it.
export async function refresh_sign_in_state() {
  try {
    shell.needs_setup = (await authNeedsSetup()) === true;
  } catch {
    shell.needs_setup = false;
  }
  try {
    const state = await authState();
    apply_sign_in_state(state);
  } catch {
    // The state stays as it was.
  }
  return shell.sign_in;
}

// ---- views ------------------------------------------------------------------------------------

export function set_sidebar_open(open) {
  element('sidebar').classList.toggle('open', open);
  document.body.classList.toggle('sidebar-open', open);
  element('sidebar-toggle').setAttribute('aria-expanded', String(open));
}

function entry_active(id, key) {
  const rule = ACTIVE_FOR[id];
  return rule ? rule(key) : NAV_ENTRIES[id] === key;
}

export function show_view(key) {
  shell.view = key;
  for (const [view_key, id] of Object.entries(VIEWS)) {
    show(element(id), view_key === key && view_allowed(view_key));
  }
  for (const id of [...Object.keys(ACTIVE_FOR), ...Object.keys(NAV_ENTRIES)]) {
    element(id)?.setAttribute('data-active', String(entry_active(id, key)));
  }
  if (key.startsWith('wh-')) notify_view(key);
  set_sidebar_open(false);
  if (!key.startsWith('wh-')) notify_view(key);
}

function wire_sidebar_toggles() {
  element('sidebar-toggle').addEventListener('click', () => {
    set_sidebar_open(!element('sidebar').classList.contains('open'));
  });
  for (const [toggle_id, branch_id] of Object.entries(BRANCHES)) {
    const toggle = element(toggle_id);
    const branch = element(branch_id);
    toggle.addEventListener('click', () => {
      if (!element('sidebar').classList.contains('open')) {
        set_sidebar_open(true);
        toggle.setAttribute('aria-expanded', String(branch.classList.contains('expanded')));
        return;
      }
      const expanded = branch.classList.toggle('expanded');
      toggle.setAttribute('aria-expanded', String(expanded));
    });
  }
}

function wire_sidebar_entries() {
  for (const [entry_id, key] of Object.entries(NAV_ENTRIES)) {
    element(entry_id).addEventListener('click', () => {
      show_view(key);
      for (const action of nav_extras(entry_id)) action();
    });
  }
  for (const id of ESCAPE_TO_CONSOLE) {
    element(id).addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && !event.defaultPrevented) show_view('console');
    });
  }
}

// ---- badges and status bar ---------------------------------------------------------------------

const CONN_TEXTS = Object.freeze({
  connected: 'bus live',
  connecting: 'connecting…',
  reconnecting: 'reconnecting…',
});

export function render_conn_badge(state, detail) {
  const badge = element('conn-badge');
  badge.setAttribute('data-state', String(state));
  badge.textContent = translate(CONN_TEXTS[state] ?? 'disconnected');
  badge.title = detail ?? '';
}

export function render_hydrate_badge(flag) {
  const badge = element('hydrate-badge');
  badge.setAttribute('data-state', flag ? 'ok' : 'pending');
  badge.textContent = translate(flag ? 'projection hydrated' : 'hydrating…');
}

const grouped = (n) => Number(n ?? 0).toLocaleString();

function write_counts(applied, seq) {
  element('stat-events').textContent = translate('events applied: {n}', { n: grouped(applied) });
  element('stat-seq').textContent = translate('highest stream seq: {n}', { n: grouped(seq) });
}

export function render_status_counts(model) {
  if (model) write_counts(model.appliedEvents, model.highestSeq);
}

export function set_status_error(text) {
  element('stat-error').textContent = text ?? '';
}

// Shows or hides the feed's resync line, when the feed is part of the page.
export function set_feed_resync(flag) {
  show(document.getElementById('feed-resync'), flag);
}

function take_status(status) {
  shell.status = status ?? null;
  if (shell.status) render_conn_badge(shell.status.state, shell.status.detail);
}

function take_hydrated(flag) {
  shell.hydrated = shell.hydrated || flag === true;
  render_hydrate_badge(shell.hydrated);
  notify_hydrated(shell.hydrated);
}

// ---- table rows -------------------------------------------------------------------------------

const navigable = new WeakSet();
const NOT_ROW_KEYS = 'input, select, textarea, button, a';

function focus_row(rows, row) {
  for (const r of rows) r.tabIndex = r === row ? 0 : -1;
  row.focus();
}

const rows_of = (body) => [...body.children].filter((child) => child.tagName === 'TR');

function on_row_key(body, event) {
  const row = event.target.closest?.('tr');
  if (!row || row.parentElement !== body) return;
  if (event.target !== row && event.target.closest(NOT_ROW_KEYS)) return;
  const rows = rows_of(body);
  const at = rows.indexOf(row);
  switch (event.key) {
    case 'Enter':
    case ' ': {
      event.preventDefault();
      const button = [...row.querySelectorAll('td button, th button')].find((b) => !b.disabled);
      (button ?? row).click();
      return;
    }
    case 'ArrowDown':
      event.preventDefault();
      focus_row(rows, rows[Math.min(at + 1, rows.length - 1)]);
      return;
    case 'ArrowUp':
      event.preventDefault();
      focus_row(rows, rows[Math.max(at - 1, 0)]);
      return;
    case 'Home':
      event.preventDefault();
      focus_row(rows, rows[0]);
      return;
    case 'End':
      event.preventDefault();
      focus_row(rows, rows[rows.length - 1]);
      return;
    default:
  }
}

// Called after each drawing of the body's rows: the first row takes the Tab
// stop; one key handler serves the body however often it is drawn.
export function enable_row_navigation(body) {
  const rows = rows_of(body);
  rows.forEach((row, i) => { row.tabIndex = i === 0 ? 0 : -1; });
  if (navigable.has(body)) return;
  navigable.add(body);
  body.addEventListener('keydown', (event) => on_row_key(body, event));
}

// ---- start-up ------------------------------------------------------------------------------------

// The areas drawn from the first snapshot answer.
const FIRST_DRAW = ['accounts', 'tenants', 'warehouse', 'pricing', 'catalog', 'damask'];

// The badges and counts as at load, in the current language.
function render_initial_texts() {
  render_conn_badge('connecting', '');
  render_hydrate_badge(false);
  write_counts(0, 0);
}

function redraw_after_language() {
  if (shell.status) render_conn_badge(shell.status.state, shell.status.detail);
  else render_conn_badge('connecting', '');
  render_hydrate_badge(shell.hydrated);
  const model = current_model();
  if (model) render_status_counts(model);
  else write_counts(0, 0);
  notify_language(model);
  if (model) redraw_areas(new Set(AREAS), model);
}

// The start-up sequence, run once when the interface loads.
export async function bootstrap_ui() {
  try {
    build_element_map([...SHELL_IDS, ...page_ids()]);
    await init_i18n();
    render_initial_texts();
    await load_image_roots();
    wire_sidebar_toggles();
    wire_pages(3);

    const state = await authState();
    apply_sign_in_state(state);
    const refreshed = Promise.resolve().then(refresh_sign_in_state);
    await run_start_hooks(4, { state, refreshed });
    show_view('console');

    wire_sidebar_entries();
    wire_pages(6);

    onStatus(take_status).catch(() => {});
    onSnapshot(on_snapshot_event).catch(() => {});
    onHydrated(() => take_hydrated(true)).catch(() => {});
    await run_start_hooks(7, {});

    const answer = await loadSnapshot();
    take_status(answer?.connection);
    take_hydrated(answer?.hydrated === true);
    render_status_counts(answer?.projection);
    seed_model(answer);
    const model = current_model();
    if (model) redraw_areas(new Set(FIRST_DRAW), model);

    await run_start_hooks(9, {});
    await run_start_hooks(10, { answer });
    on_language_change(redraw_after_language);
    await run_start_hooks(12, {});
    await run_start_hooks(13, {});
    document.body.dataset.ready = 'true';
  } catch (failure) {
    set_status_error(error_text(failure));
  }
}
