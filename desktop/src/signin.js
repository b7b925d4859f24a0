// The screens in front of the console: sign-in, the first set-up of the super
// administrator and the first site; where the operator lands after signing
// in; sign-out.
import { authSetup, authSignIn, authSignOut, error_text } from './ui_api.js';
import { translate } from './i18n.js';
import { register_page } from './page_registry.js';
import {
  apply_sign_in_state, has_permission, refresh_sign_in_state, set_needs_setup, show_view, sign_in_state,
} from './ui_shell.js';
import { create_tenant_and_wait, load_my_tenants, needs_first_site, switch_and_reload } from './tenants.js';

const PIN = /^[0-9]{4}$/;

const $ = (id) => document.getElementById(id);

function show_error(id, text) {
  const line = $(id);
  line.textContent = text;
  line.hidden = false;
}

function hide_error(id) {
  const line = $(id);
  line.hidden = true;
  line.textContent = '';
}

// Shows the first-site screen to a signed-in tenant manager who has no tenant;
// answers whether it was shown.
export async function offer_first_site(state) {
  if (!has_permission(state, 'tenants', 'manage')) return false;
  if (!(await needs_first_site())) return false;
  $('magazine-view').hidden = false;
  $('magazine-name').focus();
  return true;
}

// Where a fresh sign-in lands: the first-site screen, else the console, else
// the settings.
export async function land(state) {
  if (await offer_first_site(state)) return;
  show_view(has_permission(state, 'console', 'view') ? 'console' : 'settings');
}

// The answer of a sign-in taken in: the state applied, the tenants loading.
function signed_in(state) {
  apply_sign_in_state(state);
  load_my_tenants();
}

async function sign_in(event) {
  event.preventDefault();
  hide_error('login-error');
  const pin = $('login-pin');
  try {
    const state = await authSignIn($('login-username').value.trim(), pin.value);
    signed_in(state);
    pin.value = '';
    await land(state);
  } catch (failure) {
    show_error('login-error', error_text(failure));
  }
}

async function set_up(event) {
  event.preventDefault();
  hide_error('setup-error');
  const form = $('setup-form');
  const username = $('setup-username').value.trim();
  const password = $('setup-password').value;
  const pin = $('setup-pin').value;
  if (password !== $('setup-confirm').value) {
    show_error('setup-error', translate('The passwords do not match.'));
    return;
  }
  if (!PIN.test(pin)) {
    show_error('setup-error', translate('The PIN must be exactly 4 digits.'));
    return;
  }
  let created = false;
  try {
    await authSetup({ username, name: $('setup-name').value.trim(), password, pin });
    created = true;
    const state = await authSignIn(username, pin);
    signed_in(state);
    form.reset();
    await land(state);
  } catch (failure) {
    if (created && sign_in_state()?.signedIn !== true) {
      // The administrator exists now: the set-up screen would refuse every
      // retry, so the sign-in screen takes over with the failure.
      set_needs_setup(false);
      apply_sign_in_state(sign_in_state());
      $('login-username').value = username;
      show_error('login-error', error_text(failure));
      return;
    }
    show_error('setup-error', error_text(failure));
  }
}

async function create_first_site(event) {
  event.preventDefault();
  hide_error('magazine-error');
  const submit = $('magazine-submit');
  submit.disabled = true;
  const qty = Math.trunc(Number($('magazine-qty').value));
  try {
    const id = await create_tenant_and_wait({
      name: $('magazine-name').value.trim(),
      type: $('magazine-type').value,
      qty: qty >= 1 ? qty : 1,
    });
    await switch_and_reload(id);
  } catch (failure) {
    submit.disabled = false;
    show_error('magazine-error', error_text(failure));
  }
}

function skip_first_site() {
  $('magazine-view').hidden = true;
  show_view('console');
}

async function sign_out() {
  try {
    await authSignOut();
  } catch (failure) {
    window.alert(error_text(failure));
  }
  $('tenant-switcher-wrap').hidden = true;
  await refresh_sign_in_state();
}

export function wire_sign_in() {
  $('login-form').addEventListener('submit', sign_in);
  $('setup-form').addEventListener('submit', set_up);
  $('magazine-form').addEventListener('submit', create_first_site);
  $('magazine-skip').addEventListener('click', skip_first_site);
  $('sign-out-btn').addEventListener('click', sign_out);
}

// The first-site screen open with a typed name.
function unsaved_work() {
  return !$('magazine-view').hidden && $('magazine-name').value !== '';
}

register_page({
  name: 'sign-in',
  ids: [
    'login-form', 'login-heading', 'login-username', 'login-pin', 'login-error',
    'setup-form', 'setup-heading', 'setup-username', 'setup-name', 'setup-password', 'setup-confirm', 'setup-pin',
    'setup-error', 'magazine-view', 'magazine-form', 'magazine-heading', 'magazine-name', 'magazine-type',
    'magazine-qty', 'magazine-error', 'magazine-submit', 'magazine-skip',
  ],
  wire: wire_sign_in,
  start: {
    4: ({ refreshed }) => {
      Promise.resolve(refreshed).then((state) => offer_first_site(state)).catch(() => {});
    },
  },
  unsaved_work,
});
