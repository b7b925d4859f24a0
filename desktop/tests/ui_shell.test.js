import { beforeEach, describe, expect, it, vi } from 'vitest';
import { load_index } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';

// Each case starts from freshly loaded modules: the shell keeps the page's
// state (view, sign-in, hydration) for the life of the page.
let register_page;
let current_model;
let NAV_ENTRIES, VIEWS, apply_sign_in_state, bootstrap_ui, enable_row_navigation, has_permission;
let render_conn_badge, set_sidebar_open, show_view;

const $ = (id) => document.getElementById(id);
const visible = (id) => !$(id).hidden;
const settle = () => new Promise((r) => setTimeout(r, 0));

const SIGNED_OUT = { signedIn: false, permissions: {} };
const signed_in = (permissions, extra = {}) => ({
  signedIn: true, userId: 'u-1', email: 'ana@example.bg', username: 'ana', name: 'Ана', role: 'operator',
  permissions, ...extra,
});

function snapshot_answer() {
  return {
    connection: { state: 'reconnecting', detail: 'connection lost' },
    hydrated: false,
    projection: { users: [], orders: [], revisions: [1], highestSeq: 1234, appliedEvents: 5678 },
    recent: [],
    queued: 0,
    emitId: 3,
  };
}

beforeEach(async () => {
  load_index();
  localStorage.setItem('brovask.lang', 'en');
  vi.resetModules();
  ({ register_page } = await import('../src/page_registry.js'));
  ({ current_model } = await import('../src/ui_store.js'));
  const shell = await import('../src/ui_shell.js');
  ({
    NAV_ENTRIES, VIEWS, apply_sign_in_state, bootstrap_ui, enable_row_navigation, has_permission,
    render_conn_badge, set_sidebar_open, show_view,
  } = shell);
  shell.build_element_map(shell.SHELL_IDS);
});

describe('bootstrap_ui', () => {
  it('starts signed out with the sign-in layer over the console', async () => {
    const bridge = install_recording_bridge({
      auth_state: SIGNED_OUT, auth_needs_setup: false, snapshot: snapshot_answer(),
    });
    await bootstrap_ui();
    await settle();
    expect(visible('login-view')).toBe(true);
    expect(visible('setup-view')).toBe(false);
    expect(visible('sidebar')).toBe(false);
    expect(visible('statusbar')).toBe(false);
    expect(visible('console-view')).toBe(true);
    expect(Object.values(VIEWS).filter(visible)).toEqual(['console-view']);
    expect($('stat-error').textContent).toBe('');
    expect(document.body.dataset.ready).toBe('true');

    const commands = bridge.calls.map((c) => (c.command === 'listen' ? c.args.event : c.command));
    expect(commands.slice(0, 4)).toEqual(['images_root', 'hendrak_images_root', 'zelt_images_root', 'auth_state']);
    expect(commands).toEqual(expect.arrayContaining(['bus://status', 'bus://snapshot', 'bus://hydrated', 'snapshot']));
  });

  it('fills the badges and the status bar from the snapshot answer, then follows events', async () => {
    const bridge = install_recording_bridge({ auth_state: SIGNED_OUT, snapshot: snapshot_answer() });
    await bootstrap_ui();
    expect($('conn-badge').textContent).toBe('reconnecting…');
    expect($('conn-badge').dataset.state).toBe('reconnecting');
    expect($('conn-badge').title).toBe('connection lost');
    expect($('hydrate-badge').dataset.state).toBe('pending');
    expect($('stat-events').textContent).toBe('events applied: 5,678');
    expect($('stat-seq').textContent).toBe('highest stream seq: 1,234');
    expect(current_model().highestSeq).toBe(1234);

    bridge.emit('bus://status', { state: 'connected' });
    bridge.emit('bus://hydrated', true);
    expect([$('conn-badge').textContent, $('conn-badge').title]).toEqual(['bus live', '']);
    expect([$('hydrate-badge').textContent, $('hydrate-badge').dataset.state]).toEqual(['projection hydrated', 'ok']);
    bridge.emit('bus://snapshot', {
      full: false, collections: {}, rowDeltas: { users: { upserts: [{ userId: 'u-9', email: 'x@y.bg' }] } },
      revisions: [2, 2], highestSeq: 1300, appliedEvents: 5679, emitId: 4,
    });
    expect(current_model().users.map((u) => u.userId)).toEqual(['u-9']);
    expect($('stat-events').textContent).toBe('events applied: 5,679');
  });

  it('speaks Bulgarian by default', async () => {
    localStorage.removeItem('brovask.lang');
    vi.resetModules();
    const shell = await import('../src/ui_shell.js');
    install_recording_bridge({ auth_state: signed_in({ console: ['view'] }), snapshot: snapshot_answer() });
    await shell.bootstrap_ui();
    expect(document.documentElement.lang).toBe('bg');
    expect($('conn-badge').textContent).toBe('повторно свързване…');
    expect($('stat-events').textContent).toBe('приложени събития: 5,678');
    expect($('nav-console-sub').textContent).toBe('Конзола');

    const { set_language } = await import('../src/i18n.js');
    await set_language('en');
    expect([$('conn-badge').textContent, $('hydrate-badge').textContent, $('stat-events').textContent])
      .toEqual(['reconnecting…', 'hydrating…', 'events applied: 5,678']);
    expect($('nav-console-sub').textContent).toBe('Console');
  });

  it('stops at a page\'s missing element before asking anything', async () => {
    const bridge = install_recording_bridge({ auth_state: SIGNED_OUT });
    register_page({ name: 'feed', ids: ['feed-list-missing'] });
    await bootstrap_ui();
    expect($('stat-error').textContent).toBe('missing #feed-list-missing');
    expect(bridge.calls).toEqual([]);
  });

  it('stops at the first failed waited step and shows its text', async () => {
    const bridge = install_recording_bridge({ auth_state: () => { throw 'identity service unreachable'; } });
    const wired = [];
    register_page({ name: 'accounts', wire: () => wired.push('accounts'), start: { 9: () => wired.push('step 9') } });
    await bootstrap_ui();
    expect($('stat-error').textContent).toBe('identity service unreachable');
    expect(wired).toEqual(['accounts']);
    // The command queue badge shows from the load on, although its step never came.
    expect([visible('queue-badge'), $('queue-badge').textContent, $('queue-badge').dataset.state])
      .toEqual([true, 'Commands', 'idle']);
    expect(bridge.calls.map((c) => c.command)).not.toContain('snapshot');
    expect(document.body.dataset.ready).toBeUndefined();
  });

  it('drives the registered pages at their steps', async () => {
    install_recording_bridge({ auth_state: signed_in({ console: ['view'] }), snapshot: snapshot_answer() });
    const seen = [];
    register_page({
      name: 'order-entry',
      wire: () => seen.push('wire order entry'),
    });
    register_page({
      name: 'accounts',
      wire: () => seen.push('wire accounts'),
      apply_permissions: (state) => seen.push(`permissions ${state.username}`),
      areas: { accounts: (model) => seen.push(`draw accounts ${model.highestSeq}`) },
      on_hydrated: (flag) => seen.push(`hydrated ${flag}`),
      start: Object.fromEntries([4, 7, 9, 10, 12, 13].map((step) => [step, (context) => {
        seen.push(step === 10 ? `step 10 ${context.answer.emitId}` : `step ${step}`);
      }])),
    });
    await bootstrap_ui();
    // The sign-in state is applied at step 4 and again by the background refresh.
    expect(seen[1]).toBe('permissions ana');
    expect(seen.filter((s) => !s.startsWith('permissions'))).toEqual([
      'wire accounts', 'step 4', 'wire order entry', 'step 7', 'hydrated false',
      'draw accounts 1234', 'step 9', 'step 10 3', 'step 12', 'step 13',
    ]);
  });
});

describe('sign-in state', () => {
  it.each([
    ['nobody', SIGNED_OUT, { 'login-view': true, sidebar: false, statusbar: false, 'user-chip': false }],
    ['a settings viewer', signed_in({ settings: ['view'] }), {
      'login-view': false, sidebar: true, statusbar: true, 'user-chip': true,
      'settings-branch': true, 'settings-toggle': true, 'nav-general': true, 'nav-damask': true,
      'nav-console-sub': false, 'orders-branch': false, 'nav-customers': false, 'nav-accounts': false,
    }],
    ['a console operator', signed_in({ console: ['view'] }), {
      'settings-branch': true, 'nav-console-sub': true, 'nav-general': false, 'orders-branch': true,
      'nav-customers': true,
    }],
    ['an account manager', signed_in({ accounts: ['manage'] }), {
      'settings-branch': true, 'nav-accounts': true, 'orders-branch': false,
    }],
    ['someone with no rights', signed_in({}), { sidebar: true, 'settings-branch': false, 'orders-branch': false }],
  ])('shows what %s may see', (_, state, expected) => {
    apply_sign_in_state(state);
    expect(Object.fromEntries(Object.keys(expected).map((id) => [id, visible(id)]))).toEqual(expected);
  });

  it('names the user by username, else email, and shows the role', () => {
    apply_sign_in_state(signed_in({}, { username: '', email: 'bo@example.bg', role: 'viewer' }));
    expect([$('user-email').textContent, $('user-role').textContent]).toEqual(['bo@example.bg', 'viewer']);
    apply_sign_in_state(SIGNED_OUT);
    expect([$('user-email').textContent, $('user-role').textContent]).toEqual(['', '']);
  });

  it('rules the page elements present: feed panels, order buttons and cancel cells', () => {
    // The orders page's markup holds the button and the table.
    const panel = Object.assign(document.createElement('section'), { className: 'feed-panel' });
    const button = document.getElementById('new-order-btn');
    const table = document.getElementById('orders-table');
    const head = table.querySelector('thead tr');
    const row = document.createElement('tr');
    row.append(document.createElement('td'), document.createElement('td'));
    table.querySelector('tbody').append(row);
    document.body.append(panel);
    apply_sign_in_state(signed_in({ feed: ['view'], orders: ['create'] }));
    expect([panel.hidden, button.hidden, head.lastElementChild.hidden, row.cells[1].hidden, row.cells[0].hidden])
      .toEqual([false, false, true, true, false]);
    apply_sign_in_state(signed_in({ orders: ['cancel'] }));
    expect([panel.hidden, button.hidden, head.lastElementChild.hidden]).toEqual([true, true, false]);
  });

  it.each([
    [signed_in({ orders: ['create'] }), 'orders', 'create', true],
    [signed_in({ orders: ['create'] }), 'orders', 'cancel', false],
    [signed_in({ orders: ['create'] }), 'feed', 'view', false],
    [{ ...signed_in({ orders: ['create'] }), signedIn: false }, 'orders', 'create', false],
    [null, 'orders', 'create', false],
  ])('has_permission(%j, %s, %s) is %s', (state, resource, action, answer) => {
    expect(has_permission(state, resource, action)).toBe(answer);
  });
});

describe('views and sidebar', () => {
  it('shows one view, marks the entries and closes the sidebar', () => {
    set_sidebar_open(true);
    show_view('damask');
    expect(Object.values(VIEWS).filter(visible)).toEqual(['damask-view']);
    const active = [...Object.keys(NAV_ENTRIES), 'settings-toggle', 'orders-toggle', 'warehouse-toggle']
      .filter((id) => $(id).dataset.active === 'true');
    expect(active).toEqual(['nav-damask', 'settings-toggle']);
    expect($('sidebar').classList.contains('open')).toBe(false);
    expect(document.body.classList.contains('sidebar-open')).toBe(false);
    expect($('sidebar-toggle').getAttribute('aria-expanded')).toBe('false');

    show_view('wh-count');
    expect(['nav-wh-count', 'warehouse-toggle', 'nav-damask'].map((id) => $(id).dataset.active))
      .toEqual(['true', 'true', 'false']);
  });

  it('hides every view when a page refuses the view of the key', () => {
    const told = [];
    register_page({
      name: 'catalog',
      view_condition: (key) => (key === 'catalog' ? false : undefined),
      on_view: (key) => told.push(key),
    });
    show_view('catalog');
    expect(Object.values(VIEWS).filter(visible)).toEqual([]);
    show_view('wh-products');
    expect(told).toEqual(['catalog', 'wh-products']);
  });

  it('opens views from the sidebar, runs the entries\' extras and goes back with Escape', async () => {
    install_recording_bridge({ auth_state: signed_in({ console: ['view'] }), snapshot: snapshot_answer() });
    const extras = [];
    register_page({ name: 'orders', nav_extra: { 'nav-orders': () => extras.push('load orders') } });
    await bootstrap_ui();
    $('nav-orders').click();
    expect([visible('orders-view'), extras]).toEqual([true, ['load orders']]);
    $('orders-view').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(visible('console-view')).toBe(true);
    $('nav-accounts').click();
    $('accounts-view').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(visible('console-view')).toBe(true);
  });

  it('opens a closed sidebar on a branch toggle, and toggles the branch once open', async () => {
    install_recording_bridge({ auth_state: signed_in({ console: ['view'] }), snapshot: snapshot_answer() });
    await bootstrap_ui();
    const branch = $('orders-branch');
    $('orders-toggle').click();
    expect([$('sidebar').classList.contains('open'), branch.classList.contains('expanded')]).toEqual([true, false]);
    $('orders-toggle').click();
    expect([branch.classList.contains('expanded'), $('orders-toggle').getAttribute('aria-expanded')])
      .toEqual([true, 'true']);
    $('sidebar-toggle').click();
    expect([$('sidebar').classList.contains('open'), branch.classList.contains('expanded')]).toEqual([false, true]);
    $('sidebar-toggle').click();
    expect(document.body.classList.contains('sidebar-open')).toBe(true);
  });
});

describe('render_conn_badge', () => {
  it.each([
    ['connected', 'bus live'],
    ['connecting', 'connecting…'],
    ['reconnecting', 'reconnecting…'],
    ['stalled', 'disconnected'],
  ])('%s reads %s', (state, text) => {
    render_conn_badge(state, undefined);
    expect([$('conn-badge').dataset.state, $('conn-badge').textContent, $('conn-badge').title])
      .toEqual([state, text, '']);
  });

  it('reads "connecting…" at load', () => {
    expect([$('conn-badge').dataset.state, $('conn-badge').textContent]).toEqual(['connecting', 'connecting…']);
  });
});

describe('enable_row_navigation', () => {
  function table(rows) {
    const body = document.createElement('tbody');
    document.body.append(Object.assign(document.createElement('table'), {}));
    document.body.lastChild.append(body);
    const clicks = [];
    const draw = () => {
      body.replaceChildren();
      for (let i = 0; i < rows; i++) {
        const row = body.insertRow();
        row.addEventListener('click', () => clicks.push(`row ${i}`));
        const cell = row.insertCell();
        if (i === 1) {
          const off = Object.assign(document.createElement('button'), { disabled: true });
          const on = document.createElement('button');
          on.addEventListener('click', (event) => { event.stopPropagation(); clicks.push('button 1'); });
          cell.append(off, on);
        }
        if (i === 2) cell.append(document.createElement('input'));
      }
      enable_row_navigation(body);
    };
    return { body, clicks, draw };
  }
  const key = (target, name) => target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));

  it('answers one Enter with one click after five drawings', () => {
    const { body, clicks, draw } = table(3);
    for (let i = 0; i < 5; i++) draw();
    key(body.children[0], 'Enter');
    expect(clicks).toEqual(['row 0']);
    key(body.children[1], ' ');
    expect(clicks).toEqual(['row 0', 'button 1']);
    expect([...body.children].map((r) => r.tabIndex)).toEqual([0, -1, -1]);
  });

  it('moves the focus with the arrows, Home and End, stopping at the ends', () => {
    const { body, draw } = table(4);
    draw();
    const focused = () => [...body.children].indexOf(document.activeElement);
    body.children[0].focus();
    key(body.children[0], 'ArrowUp');
    expect(focused()).toBe(0);
    key(body.children[0], 'End');
    expect(focused()).toBe(3);
    key(body.children[3], 'ArrowDown');
    expect(focused()).toBe(3);
    key(body.children[3], 'ArrowUp');
    expect(focused()).toBe(2);
    expect([...body.children].map((r) => r.tabIndex)).toEqual([-1, -1, 0, -1]);
    key(body.children[2], 'Home');
    expect(focused()).toBe(0);
  });

  it('leaves keys inside inputs and buttons alone', () => {
    const { body, clicks, draw } = table(3);
    draw();
    key(body.children[2].querySelector('input'), 'Enter');
    key(body.children[1].querySelector('button'), 'Enter');
    key(body.children[0], 'x');
    expect(clicks).toEqual([]);
  });
});
