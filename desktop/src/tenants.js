// The tenants page, the top-bar tenant switcher and the tenant operations
// other pages call: the signed-in operator's tenants, the active tenant and
// its type, the first-site wait and the switch that reloads the console.
import {
  error_text, myTenants, switchTenant, syncActiveTenant, tenantAssign, tenantCreate, tenantDelete,
  tenantUnassign,
} from './ui_api.js';
import { translate } from './i18n.js';
import { register_page } from './page_registry.js';
import { has_permission } from './ui_shell.js';
import { append_pager_row, render_pager } from './pager.js';
import { confirm_delete, confirm_two_click } from './confirm.js';

const COLUMNS = 6;

// How often, and how long, the first-site wait asks for the operator's tenants.
export const SITE_POLL_MS = 800;
export const SITE_WAIT_MS = 30000;
export const SITE_LATE_TEXT = 'The site is taking longer to appear. Check the Tenants view in a moment.';

const TYPE_LABELS = Object.freeze({ magazine: 'shop', warehouse: 'warehouse', production: 'production' });

const state = {
  tenants: [],
  users: [],
  active: '',
  types: new Map(),
  switchable: [],
  page: { n: 1 },
  type_listeners: [],
};

const $ = (id) => document.getElementById(id);

// Reloads the whole interface (a tenant switch or a created site).
export function reload_page() {
  window.location.reload();
}

// ---- what other pages ask --------------------------------------------------------------

export function tenant_type_label(type) {
  const label = TYPE_LABELS[type];
  return label ? translate(label) : String(type ?? '');
}

export function active_tenant_id() {
  return state.active;
}

// The type recorded for the active tenant, or null.
export function active_tenant_type() {
  return state.types.get(state.active) ?? null;
}

// Calls the listener each time the operator's tenants and their types were recorded.
export function on_tenant_types(listener) {
  state.type_listeners.push(listener);
}

// True when the operator has no tenant; false when some or when the list fails.
export async function needs_first_site() {
  try {
    const answer = await myTenants();
    return listed(answer).length === 0;
  } catch {
    return false;
  }
}

const listed = (answer) => (Array.isArray(answer?.tenants) ? answer.tenants : []);
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// Creates the tenant, then asks for the operator's tenants every 800 ms until
// a new one shows up; answers its id. Fails after the time limit.
export async function create_tenant_and_wait(input, limit = SITE_WAIT_MS) {
  const before = new Set(listed(await myTenants()).map((t) => t.id));
  await tenantCreate(input);
  const deadline = Date.now() + limit;
  for (;;) {
    await sleep(SITE_POLL_MS);
    const fresh = listed(await myTenants()).find((t) => !before.has(t.id));
    if (fresh) {
      await load_my_tenants(fresh.id);
      return fresh.id;
    }
    if (Date.now() > deadline) throw new Error(translate(SITE_LATE_TEXT));
  }
}

// Switches to the tenant, then reloads; a refused switch propagates.
export async function switch_and_reload(tenant_id) {
  await switchTenant(tenant_id);
  reload_page();
}

// ---- the operator's tenants and the switcher ---------------------------------------------

function fill_switcher() {
  const switcher = $('tenant-switcher');
  switcher.replaceChildren(...state.switchable.map((t) => {
    const option = document.createElement('option');
    option.value = t.id;
    option.textContent = `${tenant_type_label(t.type)}: ${t.name ?? ''}`;
    return option;
  }));
  if (state.switchable.some((t) => t.id === state.active)) switcher.value = state.active;
}

async function on_switch() {
  const switcher = $('tenant-switcher');
  try {
    await switchTenant(switcher.value);
    reload_page();
  } catch (failure) {
    const text = error_text(failure);
    const line = $('tenant-form-error');
    line.textContent = text;
    line.hidden = false;
    switcher.value = state.active;
    window.alert(text);
  }
}

function wire_switcher() {
  const switcher = $('tenant-switcher');
  if (switcher.dataset.wired === 'true') return;
  switcher.dataset.wired = 'true';
  switcher.addEventListener('change', on_switch);
}

// Loads the operator's tenants: the active tenant (the requested one when
// given), their types, the backend's cache and the switcher.
export async function load_my_tenants(requested = '') {
  let answer;
  try {
    answer = await myTenants();
  } catch {
    $('tenant-switcher-wrap').hidden = true;
    return;
  }
  const list = listed(answer);
  state.active = requested || (typeof answer?.activeTenantId === 'string' ? answer.activeTenantId : '');
  for (const t of list) state.types.set(t.id, t.type);
  for (const listener of state.type_listeners) listener();
  render_tenants(state.tenants, state.users);
  if (state.active) {
    try {
      await syncActiveTenant(state.active);
    } catch {
      // The cache keeps its tenant; the console still works.
    }
  }
  $('tenant-switcher-wrap').hidden = list.length === 0;
  state.switchable = list;
  fill_switcher();
  wire_switcher();
}

// ---- the tenants table ---------------------------------------------------------------------------

function chip(status, text) {
  const span = document.createElement('span');
  span.className = 'chip';
  span.dataset.status = status;
  span.textContent = text;
  return span;
}

function small_button(text, classes) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = `btn btn-small ${classes}`;
  button.textContent = text;
  return button;
}

const alert_failure = (failure) => window.alert(error_text(failure));

function member_chip(tenant, member) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'chip member-chip';
  button.title = `${member.email ?? ''} — ${member.role ?? ''}`;
  button.textContent = `${member.email ?? ''} · ${member.role ?? ''} ×`;
  button.addEventListener('click', () => confirm_two_click(button, translate('sure? ×'), () => {
    tenantUnassign(tenant.tenantId, member.userId).catch(alert_failure);
  }));
  return button;
}

function tenant_row(tenant) {
  const row = document.createElement('tr');
  row.dataset.tenantId = tenant.tenantId;

  const name = document.createElement('td');
  name.textContent = String(tenant.name ?? '');

  const id = document.createElement('td');
  const id_text = document.createElement('span');
  id_text.className = 'muted mono';
  id_text.textContent = tenant.tenantId;
  id.append(id_text);

  const type = document.createElement('td');
  type.append(chip(String(tenant.tenantType ?? ''), tenant_type_label(tenant.tenantType)));

  const status = document.createElement('td');
  status.append(tenant.status === 'provisioned' ? chip('active', translate('ready')) : chip('creating', translate('provisioning…')));

  const members = document.createElement('td');
  const list = Array.isArray(tenant.members) ? tenant.members : [];
  if (list.length === 0) {
    const none = document.createElement('span');
    none.className = 'muted';
    none.textContent = translate('no accounts appointed');
    members.append(none);
  } else {
    members.append(...list.map((member) => member_chip(tenant, member)));
  }

  const actions = document.createElement('td');
  actions.className = 'actions';
  const active = tenant.tenantId === state.active;
  const open = small_button(translate(active ? 'open ✓' : 'open'), 'btn-primary');
  open.disabled = active;
  open.title = translate('Switch the console to this tenant');
  open.addEventListener('click', () => confirm_two_click(open, translate('sure?'), () => {
    switch_and_reload(tenant.tenantId).catch(alert_failure);
  }));
  const remove = small_button(translate('delete'), 'btn-danger');
  remove.title = translate('Delete this tenant (stream + database removed by the provisioner)');
  remove.addEventListener('click', async () => {
    const question = translate('Delete tenant “{name}” ({id})? Its stream and database are removed — this cannot be undone.',
      { name: tenant.name ?? '', id: tenant.tenantId });
    if (!(await confirm_delete(question, 'Delete'))) return;
    tenantDelete(tenant.tenantId).catch(alert_failure);
  });
  actions.append(open, remove);

  row.append(name, id, type, status, members, actions);
  return row;
}

function option(value, text) {
  const element = document.createElement('option');
  element.value = value;
  element.textContent = text;
  return element;
}

// Refills a select, keeping its selection when that value is still offered.
function refill(select, options) {
  const kept = select.value;
  select.replaceChildren(...options);
  if (options.some((o) => o.value === kept)) select.value = kept;
}

function fill_account_select() {
  refill($('tenant-assign-account'), state.users.map((u) => option(u.userId, u.username || u.email || '')));
}

function fill_tenant_select() {
  refill($('tenant-assign-tenant'), state.tenants.map((t) => option(t.tenantId, String(t.name ?? ''))));
}

export function render_tenants(tenants, users) {
  state.tenants = Array.isArray(tenants) ? tenants : [];
  state.users = Array.isArray(users) ? users : [];
  $('tenants-count').textContent = String(state.tenants.length);
  $('tenants-empty').hidden = state.tenants.length > 0;
  const { rows, pager } = render_pager(state.tenants, state.page, () => render_tenants(state.tenants, state.users));
  $('tenants-body').replaceChildren(...append_pager_row(rows.map(tenant_row), pager, COLUMNS));
  fill_account_select();
}

export function apply_tenant_permissions(sign_in) {
  const allowed = has_permission(sign_in, 'tenants', 'manage');
  for (const id of ['nav-tenants', 'new-tenant-btn', 'tenant-assign-box']) $(id).hidden = !allowed;
}

// ---- the create form and the appointment box -----------------------------------------------------

function close_form() {
  const form = $('tenant-form');
  form.hidden = true;
  form.reset();
  $('new-tenant-btn').disabled = false;
  $('tenant-form-error').hidden = true;
}

async function submit_form(event) {
  event.preventDefault();
  const error = $('tenant-form-error');
  error.hidden = true;
  const input = { name: $('tenant-name').value.trim(), type: $('tenant-type').value };
  const qty = Number($('tenant-qty').value);
  if (qty > 1) input.qty = qty;
  try {
    await tenantCreate(input);
    close_form();
  } catch (failure) {
    error.textContent = error_text(failure);
    error.hidden = false;
  }
}

function appoint() {
  const tenant = $('tenant-assign-tenant').value;
  const account = $('tenant-assign-account').value;
  if (!tenant || !account) return;
  tenantAssign(tenant, account, $('tenant-assign-role').value).catch(alert_failure);
}

export function wire_tenants_page() {
  $('new-tenant-btn').addEventListener('click', () => {
    const form = $('tenant-form');
    if (!form.hidden) {
      close_form();
      return;
    }
    form.hidden = false;
    $('new-tenant-btn').disabled = true;
    $('tenant-name').focus();
  });
  $('tenant-form-cancel').addEventListener('click', close_form);
  $('tenant-form').addEventListener('submit', submit_form);
  $('tenant-assign-tenant').addEventListener('focus', fill_tenant_select);
  $('tenant-assign-btn').addEventListener('click', appoint);
}

// An open create form with a typed name.
function unsaved_work() {
  return !$('tenant-form').hidden && $('tenant-name').value !== '';
}

register_page({
  name: 'tenants',
  ids: [
    'tenants-heading', 'tenants-count', 'new-tenant-btn', 'tenant-form', 'tenant-name', 'tenant-type', 'tenant-qty',
    'tenant-form-cancel', 'tenant-form-error', 'tenants-table', 'tenants-body', 'tenants-empty', 'tenant-assign-box',
    'tenant-assign-tenant', 'tenant-assign-account', 'tenant-assign-role', 'tenant-assign-btn',
  ],
  wire: wire_tenants_page,
  areas: { tenants: (model) => render_tenants(model.tenants, model.users) },
  on_language: fill_switcher,
  apply_permissions: apply_tenant_permissions,
  start: { 4: () => { load_my_tenants(); } },
  unsaved_work,
});
