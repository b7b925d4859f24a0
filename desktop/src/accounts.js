// The accounts page: the operators' accounts as the projection knows them,
// the create form and the row actions. Every change is a bus command; the
// rows change only when the facts come back.
import {
  accountBan, accountCreate, accountRemove, accountRevokeSessions, accountSetRole, accountUnban, error_text,
} from './ui_api.js';
import { translate } from './i18n.js';
import { register_page } from './page_registry.js';
import { sign_in_state } from './ui_shell.js';
import { append_pager_row, render_pager } from './pager.js';
import { confirm_two_click } from './confirm.js';

// The roles offered in each row, in this order; role names are not translated.
export const ROLES = Object.freeze(['superAdmin', 'operator', 'viewer']);

const COLUMNS = 5;
const TYPED_FIELDS = ['account-username', 'account-email', 'account-password', 'account-pin', 'account-name'];

const state = {
  users: [],
  page: { n: 1 },
};

const $ = (id) => document.getElementById(id);
const alert_failure = (failure) => window.alert(error_text(failure));

function role_select(user, label, own) {
  const select = document.createElement('select');
  select.dataset.userId = user.userId;
  select.setAttribute('aria-label', translate('role for {u}', { u: label }));
  const roles = ROLES.includes(user.role) ? ROLES : [...ROLES, user.role];
  for (const role of roles) {
    const option = document.createElement('option');
    option.value = role;
    option.textContent = ROLES.includes(role) ? role : translate('{role} (legacy)', { role });
    select.append(option);
  }
  select.value = user.role;
  select.disabled = own;
  return select;
}

function action_button(text, classes, title) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = `btn btn-small ${classes}`;
  button.textContent = translate(text);
  if (title) button.title = translate(title);
  return button;
}

function ban(user) {
  const answer = window.prompt(translate('Reason for banning {email} (optional):', { email: user.email ?? '' }));
  accountBan(user.userId, answer ?? '').catch(alert_failure);
}

function account_row(user, own_id) {
  const own = user.userId === own_id;
  const row = document.createElement('tr');
  row.dataset.userId = user.userId;

  const label = user.username || user.email || '';
  const first = document.createElement('td');
  first.textContent = label;
  const name = document.createElement('td');
  name.textContent = user.name || '—';
  const role = document.createElement('td');
  role.append(role_select(user, label, own));

  const status = document.createElement('td');
  const chip = document.createElement('span');
  chip.className = 'chip';
  chip.dataset.status = user.banned === true ? 'banned' : 'active';
  chip.textContent = translate(user.banned === true ? 'banned' : 'active');
  status.append(chip);

  const actions = document.createElement('td');
  actions.className = 'actions';
  if (user.banned === true) {
    const unban = action_button('Unban', 'btn-primary');
    unban.addEventListener('click', () => accountUnban(user.userId).catch(alert_failure));
    actions.append(unban);
  } else {
    const banning = action_button('Ban', 'btn-danger');
    banning.addEventListener('click', () => ban(user));
    actions.append(banning);
  }
  const revoke = action_button('Revoke sessions', '', 'Forces re-authentication');
  revoke.addEventListener('click', () => confirm_two_click(revoke, translate('sure?'), () => {
    accountRevokeSessions(user.userId).catch(alert_failure);
  }));
  actions.append(revoke);
  if (!own) {
    const remove = action_button('Remove', 'btn-danger', 'Deletes the account permanently');
    remove.addEventListener('click', () => confirm_two_click(remove, translate('sure?'), () => {
      accountRemove(user.userId).catch(alert_failure);
    }));
    actions.append(remove);
  }

  row.append(first, name, role, status, actions);
  return row;
}

export function render_accounts(users) {
  state.users = Array.isArray(users) ? users : [];
  $('accounts-count').textContent = String(state.users.length);
  $('accounts-empty').hidden = state.users.length > 0;
  const own_id = sign_in_state()?.signedIn === true ? sign_in_state().userId : undefined;
  const { rows, pager } = render_pager(state.users, state.page, () => render_accounts(state.users));
  $('accounts-body').replaceChildren(...append_pager_row(rows.map((user) => account_row(user, own_id)), pager, COLUMNS));
}

// ---- the create form ---------------------------------------------------------------------------------

function close_form() {
  const form = $('account-form');
  form.hidden = true;
  form.reset();
  $('new-account-btn').disabled = false;
  $('account-form-error').textContent = '';
}

async function submit_form(event) {
  event.preventDefault();
  const error = $('account-form-error');
  error.textContent = '';
  const input = {
    email: $('account-email').value.trim(),
    password: $('account-password').value,
    name: $('account-name').value.trim(),
    role: $('account-role').value,
    pin: $('account-pin').value,
    username: $('account-username').value.trim(),
  };
  try {
    await accountCreate(input);
    close_form();
  } catch (failure) {
    error.textContent = error_text(failure);
  }
}

// Wires the form and the role selects; `on_role_change` (user id, role) runs
// for a role chosen in a row of the current list.
export function wire_accounts_page(on_role_change) {
  $('new-account-btn').addEventListener('click', () => {
    const form = $('account-form');
    if (!form.hidden) {
      close_form();
      return;
    }
    form.hidden = false;
    $('new-account-btn').disabled = true;
    $('account-email').focus();
  });
  $('account-form-cancel').addEventListener('click', close_form);
  $('account-form').addEventListener('submit', submit_form);
  $('accounts-body').addEventListener('change', (event) => {
    const select = event.target;
    if (select?.tagName !== 'SELECT') return;
    const id = select.dataset.userId;
    if (id && state.users.some((user) => user.userId === id)) on_role_change(id, select.value);
  });
}

// The role change of the start-up: the command, a refusal in an alert box.
function change_role(user_id, role) {
  accountSetRole(user_id, role).catch(alert_failure);
}

// An open create form with anything typed.
function unsaved_work() {
  return !$('account-form').hidden && TYPED_FIELDS.some((id) => $(id).value !== '');
}

register_page({
  name: 'accounts',
  ids: [
    'accounts-heading', 'accounts-count', 'new-account-btn', 'account-form', 'account-username', 'account-email',
    'account-password', 'account-pin', 'account-name', 'account-role', 'account-form-cancel', 'account-form-error',
    'accounts-table', 'accounts-body', 'accounts-empty',
  ],
  wire: () => wire_accounts_page(change_role),
  areas: { accounts: (model) => render_accounts(model.users) },
  // The signed-in operator's own row follows the sign-in state.
  apply_permissions: () => render_accounts(state.users),
  unsaved_work,
});
