// The sign-in, first set-up and first-site screens, driven through their forms
// against a recording bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { start_pages } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';

let shell;
let unsaved;

const $ = (id) => document.getElementById(id);
const shown = (id) => !$(id).hidden;
const settle = async () => { for (let i = 0; i < 10; i++) await Promise.resolve(); };
const sent = (bridge, command) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

const ADMIN = {
  signedIn: true, userId: 'u-1', email: 'ana@brovask.bg', username: 'ana', role: 'superAdmin',
  permissions: { console: ['view'], tenants: ['manage'], settings: ['view'] },
};
const SETTINGS_ONLY = { ...ADMIN, permissions: { settings: ['view'] } };
const CONSOLE_ONLY = { ...ADMIN, permissions: { console: ['view'] } };
const ONE_TENANT = { tenants: [{ id: 't-1', name: 'Пловдив', type: 'magazine' }], activeTenantId: 't-1' };
const NO_TENANT = { tenants: [] };

beforeEach(async () => {
  vi.useFakeTimers();
  let pages;
  ({ shell, pages } = await start_pages('unsaved_work', 'signin', 'tenants'));
  [unsaved] = pages;
  vi.spyOn(window.location, 'reload').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function type(id, value) {
  $(id).value = value;
}

describe('sign-in', () => {
  it.each([
    ['a console operator lands on the console', CONSOLE_ONLY, ONE_TENANT, 'console', false],
    ['a settings-only operator lands on the settings', SETTINGS_ONLY, ONE_TENANT, 'settings', false],
    ['a tenant manager with no tenant meets the first-site screen', ADMIN, NO_TENANT, null, true],
    ['a tenant manager with a tenant lands on the console', ADMIN, ONE_TENANT, 'console', false],
  ])('%s', async (_, state, tenants, view, first_site) => {
    const bridge = install_recording_bridge({ auth_sign_in: state, my_tenants: tenants });
    shell.show_view('accounts');
    type('login-username', '  ana  ');
    type('login-pin', ' 12');
    $('login-pin').removeAttribute('pattern');
    $('login-form').requestSubmit();
    await settle();
    expect(sent(bridge, 'auth_sign_in')).toEqual([{ username: 'ana', pin: ' 12' }]);
    expect($('login-pin').value).toBe('');
    expect($('login-username').value).toBe('  ana  ');
    expect(shown('login-view')).toBe(false);
    expect(shell.current_view()).toBe(first_site ? 'accounts' : view);
    expect(shown('magazine-view')).toBe(first_site);
    if (first_site) expect(document.activeElement).toBe($('magazine-name'));
  });

  it('shows a refusal in the error line and keeps the PIN', async () => {
    install_recording_bridge({ auth_sign_in: () => Promise.reject('invalid username or PIN') });
    shell.apply_sign_in_state({ signedIn: false });
    type('login-username', 'ana');
    type('login-pin', '9999');
    $('login-form').requestSubmit();
    await settle();
    expect(shown('login-error')).toBe(true);
    expect($('login-error').textContent).toBe('invalid username or PIN');
    expect($('login-pin').value).toBe('9999');
    expect(shown('login-view')).toBe(true);
  });

  it('lets the form check a three-digit PIN before anything is sent', async () => {
    const bridge = install_recording_bridge({ auth_sign_in: ADMIN });
    type('login-username', 'ana');
    type('login-pin', '123');
    $('login-form').requestSubmit();
    await settle();
    expect(sent(bridge, 'auth_sign_in')).toEqual([]);
  });

  it('signs out: the switcher hides and the sign-in screen returns over the same view', async () => {
    let signed = true;
    const bridge = install_recording_bridge({
      auth_sign_out: () => { signed = false; return null; },
      auth_state: () => (signed ? SETTINGS_ONLY : { signedIn: false }),
      auth_needs_setup: false,
    });
    shell.apply_sign_in_state(SETTINGS_ONLY);
    shell.show_view('settings');
    $('tenant-switcher-wrap').hidden = false;
    $('sign-out-btn').click();
    await settle();
    expect(sent(bridge, 'auth_sign_out')).toHaveLength(1);
    expect(sent(bridge, 'auth_needs_setup')).toHaveLength(1);
    expect(shown('tenant-switcher-wrap')).toBe(false);
    expect(shown('login-view')).toBe(true);
    expect(shell.current_view()).toBe('settings');
  });
});

describe('first set-up', () => {
  function fill({ password = 'correct horse', confirm = password, pin = '4321' } = {}) {
    type('setup-username', ' boss ');
    type('setup-name', ' Борис Петров ');
    type('setup-password', password);
    type('setup-confirm', confirm);
    type('setup-pin', pin);
  }
  // The submit event itself, past the form's own constraint check.
  const submit = () => $('setup-form').dispatchEvent(new Event('submit', { cancelable: true }));

  it.each([
    ['passwords that differ', { confirm: 'correct horsE' }, 'The passwords do not match.'],
    ['a PIN of three digits', { pin: '123' }, 'The PIN must be exactly 4 digits.'],
    ['a PIN with a letter', { pin: '12a4' }, 'The PIN must be exactly 4 digits.'],
  ])('refuses %s without sending anything', async (_, input, text) => {
    const bridge = install_recording_bridge({});
    fill(input);
    submit();
    await settle();
    expect($('setup-error').textContent).toBe(text);
    expect(shown('setup-error')).toBe(true);
    expect(bridge.calls).toEqual([]);
  });

  it('creates the administrator, signs in with the trimmed name and resets the form', async () => {
    const bridge = install_recording_bridge({ auth_setup: null, auth_sign_in: CONSOLE_ONLY, my_tenants: ONE_TENANT });
    fill();
    submit();
    await settle();
    expect(sent(bridge, 'auth_setup')).toEqual([
      { username: 'boss', name: 'Борис Петров', password: 'correct horse', pin: '4321' },
    ]);
    expect(sent(bridge, 'auth_sign_in')).toEqual([{ username: 'boss', pin: '4321' }]);
    expect($('setup-username').value).toBe('');
    expect(shown('setup-view')).toBe(false);
    expect(shell.current_view()).toBe('console');
  });

  it('keeps a refused set-up on its own screen, filled', async () => {
    install_recording_bridge({ auth_setup: () => Promise.reject('password must be 10 to 72 characters') });
    shell.set_needs_setup(true);
    shell.apply_sign_in_state({ signedIn: false });
    fill();
    submit();
    await settle();
    expect($('setup-error').textContent).toBe('password must be 10 to 72 characters');
    expect(shown('setup-view')).toBe(true);
    expect($('setup-username').value).toBe(' boss ');
  });

  it('hands a failed sign-in after a set-up to the sign-in screen', async () => {
    install_recording_bridge({ auth_setup: null, auth_sign_in: () => Promise.reject('identity service unavailable') });
    shell.set_needs_setup(true);
    shell.apply_sign_in_state({ signedIn: false });
    expect(shown('setup-view')).toBe(true);
    fill();
    submit();
    await settle();
    expect(shell.needs_setup()).toBe(false);
    expect(shown('setup-view')).toBe(false);
    expect(shown('login-view')).toBe(true);
    expect($('login-error').textContent).toBe('identity service unavailable');
    expect($('login-username').value).toBe('boss');
  });
});

describe('first site', () => {
  async function open_first_site(bridge_answers) {
    const bridge = install_recording_bridge({ auth_sign_in: ADMIN, ...bridge_answers });
    type('login-username', 'ana');
    type('login-pin', '1234');
    $('login-form').requestSubmit();
    await settle();
    expect(shown('magazine-view')).toBe(true);
    return bridge;
  }

  it.each([
    ['left at 1', '1', 1],
    ['emptied', '', 1],
    ['set to 3', '3', 3],
  ])('sends qty with the quantity %s, switches to the new site and reloads', async (_, qty, expected) => {
    let polls = 0;
    const bridge = await open_first_site({
      my_tenants: () => (polls++ < 3 ? NO_TENANT : ONE_TENANT),
      tenant_create: { id: 'cmd-1' },
      switch_tenant: null,
    });
    type('magazine-name', '  Пловдив ');
    type('magazine-qty', qty);
    $('magazine-form').requestSubmit();
    await settle();
    expect($('magazine-submit').disabled).toBe(true);
    expect(sent(bridge, 'tenant_create')).toEqual([{ input: { name: 'Пловдив', type: 'magazine', qty: expected } }]);
    await vi.advanceTimersByTimeAsync(800);
    expect(sent(bridge, 'switch_tenant')).toEqual([{ tenantId: 't-1' }]);
    expect(window.location.reload).toHaveBeenCalledTimes(1);
  });

  it('gives up after 30 s with its text and enables the button again', async () => {
    await open_first_site({ my_tenants: NO_TENANT, tenant_create: { id: 'cmd-1' } });
    type('magazine-name', 'Пловдив');
    $('magazine-form').requestSubmit();
    await vi.advanceTimersByTimeAsync(30400);
    expect($('magazine-error').textContent)
      .toBe('The site is taking longer to appear. Check the Tenants view in a moment.');
    expect($('magazine-submit').disabled).toBe(false);
    expect(window.location.reload).not.toHaveBeenCalled();
  });

  it('counts as unsaved work while a name is typed, and "Skip for now" leads to the console', async () => {
    await open_first_site({ my_tenants: NO_TENANT });
    expect(unsaved.has_unsaved_work()).toBe(false);
    type('magazine-name', 'Пл');
    expect(unsaved.has_unsaved_work()).toBe(true);
    shell.show_view('settings');
    $('magazine-skip').click();
    expect(shown('magazine-view')).toBe(false);
    expect(shell.current_view()).toBe('console');
    expect(unsaved.has_unsaved_work()).toBe(false);
  });
});
