// The accounts page against a recording bridge: the rows, the two-click and
// prompt actions, the role change and the create form.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { start_pages } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';

let accounts;
let unsaved;

const $ = (id) => document.getElementById(id);
const settle = async () => { for (let i = 0; i < 10; i++) await Promise.resolve(); };
const sent = (bridge, command) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

const ME = { signedIn: true, userId: 'u-1', email: 'ana@brovask.bg', permissions: { accounts: ['manage'] } };
const USERS = [
  { userId: 'u-1', email: 'ana@brovask.bg', username: 'ana', name: 'Ана', role: 'superAdmin', banned: false },
  { userId: 'u-2', email: 'boris@brovask.bg', username: '', name: '', role: 'admin', banned: false },
  { userId: 'u-3', email: 'vera@brovask.bg', username: 'vera', name: 'Вера', role: 'viewer', banned: true },
];

beforeEach(async () => {
  vi.useFakeTimers();
  let shell;
  let pages;
  ({ shell, pages } = await start_pages('unsaved_work', 'accounts'));
  [unsaved, accounts] = pages;
  shell.apply_sign_in_state(ME);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const row = (id) => $('accounts-body').querySelector(`tr[data-user-id="${id}"]`);
const buttons = (id) => [...row(id).querySelectorAll('.actions button')];
const labels = (id) => buttons(id).map((b) => b.textContent);

describe('the rows', () => {
  it.each([
    ['the own row', 'u-1', ['ana', 'Ана'], ['superAdmin'], true, ['Ban', 'Revoke sessions'], 'active'],
    ['a legacy role without username or name', 'u-2', ['boris@brovask.bg', '—'], ['admin'], false,
      ['Ban', 'Revoke sessions', 'Remove'], 'active'],
    ['a banned account', 'u-3', ['vera', 'Вера'], ['viewer'], false, ['Unban', 'Revoke sessions', 'Remove'], 'banned'],
  ])('%s', (_, id, texts, [role], disabled, actions, status) => {
    accounts.render_accounts(USERS);
    const cells = [...row(id).children];
    expect(cells.slice(0, 2).map((c) => c.textContent)).toEqual(texts);
    const select = cells[2].querySelector('select');
    expect([select.value, select.disabled]).toEqual([role, disabled]);
    expect(select.getAttribute('aria-label')).toBe(`role for ${texts[0]}`);
    expect(labels(id)).toEqual(actions);
    expect([cells[3].firstChild.dataset.status, cells[3].textContent]).toEqual([status, status]);
  });

  it('offers the three roles and a selected "(legacy)" option for another role', () => {
    accounts.render_accounts(USERS);
    const options = (id) => [...row(id).querySelectorAll('option')].map((o) => [o.value, o.textContent, o.selected]);
    expect(options('u-2')).toEqual([
      ['superAdmin', 'superAdmin', false], ['operator', 'operator', false], ['viewer', 'viewer', false],
      ['admin', 'admin (legacy)', true],
    ]);
    expect(options('u-3').map(([value]) => value)).toEqual(accounts.ROLES);
  });

  it('counts 51 accounts on two pages, the second holding one row', () => {
    const many = Array.from({ length: 51 }, (_, i) => ({ userId: `u-${i}`, email: `a${i}@brovask.bg`, role: 'viewer' }));
    accounts.render_accounts(many);
    expect($('accounts-count').textContent).toBe('51');
    const body = $('accounts-body');
    expect(body.querySelectorAll('tr[data-user-id]')).toHaveLength(50);
    const pager = body.querySelector('.pager-row td');
    expect(pager.colSpan).toBe(5);
    pager.querySelectorAll('button')[1].click();
    expect(body.querySelectorAll('tr[data-user-id]')).toHaveLength(1);
  });

  it('shows the empty line without accounts', () => {
    accounts.render_accounts([]);
    expect($('accounts-empty').hidden).toBe(false);
  });
});

describe('the row actions', () => {
  it.each([
    ['sends Remove on a second click within 4 s', 3999, 1],
    ['lets an armed Remove lapse after 4 s', 4000, 0],
  ])('%s', async (_, wait, count) => {
    const bridge = install_recording_bridge({ account_remove: {} });
    accounts.render_accounts(USERS);
    const remove = buttons('u-2')[2];
    remove.click();
    expect(remove.textContent).toBe('sure?');
    await vi.advanceTimersByTimeAsync(wait);
    remove.click();
    await settle();
    expect(sent(bridge, 'account_remove')).toHaveLength(count);
    expect(remove.textContent).toBe(count ? 'Remove' : 'sure?');
  });

  it.each([
    ['a typed reason', 'left the firm', 'left the firm'],
    ['a cancelled prompt', null, ''],
  ])('bans with %s', async (_, answer, reason) => {
    const bridge = install_recording_bridge({ account_ban: {} });
    window.prompt.mockReturnValue(answer);
    accounts.render_accounts(USERS);
    buttons('u-2')[0].click();
    await settle();
    expect(window.prompt).toHaveBeenCalledWith('Reason for banning boris@brovask.bg (optional):');
    expect(sent(bridge, 'account_ban')).toEqual([{ userId: 'u-2', reason }]);
  });

  it('unbans and revokes sessions; a refusal goes to an alert', async () => {
    const bridge = install_recording_bridge({
      account_unban: () => Promise.reject('userId is required'), account_revoke_sessions: {},
    });
    accounts.render_accounts(USERS);
    buttons('u-3')[0].click();
    const revoke = buttons('u-3')[1];
    revoke.click();
    revoke.click();
    await settle();
    expect(sent(bridge, 'account_unban')).toEqual([{ userId: 'u-3' }]);
    expect(sent(bridge, 'account_revoke_sessions')).toEqual([{ userId: 'u-3' }]);
    expect(window.alert).toHaveBeenCalledWith('userId is required');
  });

  it('sends a role change of a listed account; a refusal goes to an alert', async () => {
    const bridge = install_recording_bridge({ account_set_role: () => Promise.reject('not permitted') });
    accounts.render_accounts(USERS);
    const select = row('u-3').querySelector('select');
    select.value = 'operator';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(sent(bridge, 'account_set_role')).toEqual([{ userId: 'u-3', role: 'operator' }]);
    expect(window.alert).toHaveBeenCalledWith('not permitted');
  });
});

describe('the create form', () => {
  function fill(pin = '5678') {
    $('account-username').value = ' petar ';
    $('account-email').value = ' petar@brovask.bg ';
    $('account-password').value = ' long enough ';
    $('account-pin').value = pin;
    $('account-name').value = ' Петър ';
    $('account-role').value = 'operator';
  }

  it('opens, sends the trimmed input and closes', async () => {
    const bridge = install_recording_bridge({ account_create: {} });
    $('new-account-btn').click();
    expect([$('account-form').hidden, $('new-account-btn').disabled]).toEqual([false, true]);
    expect(document.activeElement).toBe($('account-email'));
    fill();
    expect(unsaved.has_unsaved_work()).toBe(true);
    $('account-form').requestSubmit();
    await settle();
    expect(sent(bridge, 'account_create')).toEqual([{
      input: {
        email: 'petar@brovask.bg', password: ' long enough ', name: 'Петър', role: 'operator', pin: '5678',
        username: 'petar',
      },
    }]);
    expect([$('account-form').hidden, $('new-account-btn').disabled, $('account-email').value]).toEqual([true, false, '']);
    expect(unsaved.has_unsaved_work()).toBe(false);
  });

  it('sends nothing for a three-digit PIN', async () => {
    const bridge = install_recording_bridge({ account_create: {} });
    $('new-account-btn').click();
    fill('567');
    $('account-form').requestSubmit();
    await settle();
    expect(sent(bridge, 'account_create')).toEqual([]);
  });

  it('shows a refusal in the form and clears it on Cancel', async () => {
    install_recording_bridge({ account_create: () => Promise.reject('email is not a valid email') });
    $('new-account-btn').click();
    fill();
    $('account-form').requestSubmit();
    await settle();
    expect($('account-form-error').textContent).toBe('email is not a valid email');
    $('account-form-cancel').click();
    expect([$('account-form').hidden, $('account-form-error').textContent, $('account-pin').value]).toEqual([true, '', '']);
  });
});
