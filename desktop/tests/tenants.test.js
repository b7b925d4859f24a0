// The tenants page, the top-bar switcher and the tenant operations, against a
// recording bridge with fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { start_pages } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';

let tenants;

const $ = (id) => document.getElementById(id);
const settle = async () => { for (let i = 0; i < 10; i++) await Promise.resolve(); };
const sent = (bridge, command) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

const ROWS = [
  { tenantId: 't-1', name: 'Пловдив', tenantType: 'magazine', status: 'provisioned', members: [] },
  {
    tenantId: 't-2', name: 'Русе', tenantType: 'showroom', status: 'requested',
    members: [{ userId: 'u-2', email: 'vera@brovask.bg', role: 'operator' }],
  },
  { tenantId: 't-3', name: 'Цех', tenantType: 'production', status: 'provisioned', members: [] },
];
const USERS = [
  { userId: 'u-1', email: 'ana@brovask.bg', username: 'ana' },
  { userId: 'u-2', email: 'vera@brovask.bg', username: '' },
];
const MINE = {
  tenants: [
    { id: 't-1', name: 'Пловдив', type: 'magazine' },
    { id: 't-2', name: 'Русе', type: 'showroom' },
  ],
  activeTenantId: 't-1',
};

beforeEach(async () => {
  vi.useFakeTimers();
  let pages;
  ({ pages } = await start_pages('tenants'));
  [tenants] = pages;
  vi.spyOn(window.location, 'reload').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const row = (id) => $('tenants-body').querySelector(`tr[data-tenant-id="${id}"]`);
const cells = (id) => [...row(id).children];

describe('the tenants table', () => {
  it.each([
    ['a ready shop', 't-1', 'magazine', 'shop', 'active', 'ready'],
    ['a site still provisioning, of a type the console does not know', 't-2', 'showroom', 'showroom', 'creating', 'provisioning…'],
    ['a ready production site', 't-3', 'production', 'production', 'active', 'ready'],
  ])('shows %s', (_, id, type_status, type_text, status, status_text) => {
    tenants.render_tenants(ROWS, USERS);
    const [, , type, state] = cells(id);
    expect([type.firstChild.dataset.status, type.textContent]).toEqual([type_status, type_text]);
    expect([state.firstChild.dataset.status, state.textContent]).toEqual([status, status_text]);
  });

  it('puts one cell under each heading, the id in a muted monospace span of its own cell', () => {
    tenants.render_tenants(ROWS, USERS);
    const headings = $('tenants-table').querySelectorAll('thead th').length;
    expect(ROWS.map((t) => cells(t.tenantId).length)).toEqual(ROWS.map(() => headings));
    const [name, id] = cells('t-1');
    expect(name.textContent).toBe('Пловдив');
    expect([id.textContent, id.querySelector('span.muted.mono')?.textContent]).toEqual(['t-1', 't-1']);
  });

  it('writes the count, the members and the open buttons of the active tenant', async () => {
    install_recording_bridge({ my_tenants: MINE });
    await tenants.load_my_tenants();
    tenants.render_tenants(ROWS, USERS);
    expect($('tenants-count').textContent).toBe('3');
    expect($('tenants-empty').hidden).toBe(true);
    expect(cells('t-1')[4].textContent).toBe('no accounts appointed');
    const chip = cells('t-2')[4].querySelector('.member-chip');
    expect([chip.textContent, chip.title]).toEqual(['vera@brovask.bg · operator ×', 'vera@brovask.bg — operator']);
    const open = (id) => cells(id)[5].querySelector('button');
    expect([open('t-1').textContent, open('t-1').disabled]).toEqual(['open ✓', true]);
    expect([open('t-2').textContent, open('t-2').disabled]).toEqual(['open', false]);
  });

  it('removes a member with the second click of its chip', async () => {
    const bridge = install_recording_bridge({ tenant_unassign: {} });
    tenants.render_tenants(ROWS, USERS);
    const chip = cells('t-2')[4].querySelector('.member-chip');
    chip.click();
    expect(chip.textContent).toBe('sure? ×');
    expect(sent(bridge, 'tenant_unassign')).toEqual([]);
    chip.click();
    await settle();
    expect(sent(bridge, 'tenant_unassign')).toEqual([{ tenantId: 't-2', userId: 'u-2' }]);
  });

  it('switches from a row on the second click and reloads; a refusal goes to an alert', async () => {
    const bridge = install_recording_bridge({ switch_tenant: () => Promise.reject('not signed in') });
    tenants.render_tenants(ROWS, USERS);
    const open = cells('t-3')[5].querySelector('button');
    open.click();
    open.click();
    await settle();
    expect(sent(bridge, 'switch_tenant')).toEqual([{ tenantId: 't-3' }]);
    expect(window.alert).toHaveBeenCalledWith('not signed in');
    expect(window.location.reload).not.toHaveBeenCalled();
  });

  it.each([['wh-category-delete-yes', [{ tenantId: 't-1' }]], ['wh-category-delete-cancel', []]])(
    'asks before deleting a tenant; %s', async (button, expected) => {
      const bridge = install_recording_bridge({ tenant_delete: {} });
      tenants.render_tenants(ROWS, USERS);
      cells('t-1')[5].querySelectorAll('button')[1].click();
      expect($('wh-category-delete-heading').textContent).toBe('Delete');
      expect($('wh-category-delete-msg').textContent)
        .toBe('Delete tenant “Пловдив” (t-1)? Its stream and database are removed — this cannot be undone.');
      $(button).click();
      await settle();
      expect(sent(bridge, 'tenant_delete')).toEqual(expected);
    });

  it('shows the empty line without tenants', () => {
    tenants.render_tenants([], []);
    expect($('tenants-empty').hidden).toBe(false);
    expect($('tenants-body').children).toHaveLength(0);
  });
});

describe('the create form', () => {
  it.each([['1', undefined], ['5', 5]])('with quantity %s sends qty %s', async (qty, expected) => {
    const bridge = install_recording_bridge({ tenant_create: { id: 'cmd-1' } });
    $('new-tenant-btn').click();
    expect([$('tenant-form').hidden, $('new-tenant-btn').disabled]).toEqual([false, true]);
    $('tenant-name').value = '  Варна  ';
    $('tenant-type').value = 'warehouse';
    $('tenant-qty').value = qty;
    $('tenant-form').requestSubmit();
    await settle();
    const input = { name: 'Варна', type: 'warehouse' };
    if (expected) input.qty = expected;
    expect(sent(bridge, 'tenant_create')).toEqual([{ input }]);
    expect([$('tenant-form').hidden, $('new-tenant-btn').disabled, $('tenant-name').value]).toEqual([true, false, '']);
  });

  it('keeps the form open with the refusal in its error line', async () => {
    install_recording_bridge({ tenant_create: () => Promise.reject('tenant name must be at least 2 characters') });
    $('new-tenant-btn').click();
    $('tenant-name').value = 'Варна';
    $('tenant-form').requestSubmit();
    await settle();
    expect([$('tenant-form-error').hidden, $('tenant-form-error').textContent])
      .toEqual([false, 'tenant name must be at least 2 characters']);
    expect($('tenant-form').hidden).toBe(false);
  });
});

describe('the appointment box', () => {
  it('sends nothing before the tenant select was focused, then appoints', async () => {
    const bridge = install_recording_bridge({ tenant_assign: {} });
    tenants.render_tenants(ROWS, USERS);
    expect([...$('tenant-assign-account').options].map((o) => o.textContent)).toEqual(['ana', 'vera@brovask.bg']);
    $('tenant-assign-btn').click();
    await settle();
    expect(sent(bridge, 'tenant_assign')).toEqual([]);

    $('tenant-assign-tenant').dispatchEvent(new Event('focus'));
    $('tenant-assign-tenant').value = 't-3';
    $('tenant-assign-account').value = 'u-2';
    $('tenant-assign-role').value = 'viewer';
    $('tenant-assign-btn').click();
    await settle();
    expect(sent(bridge, 'tenant_assign')).toEqual([{ tenantId: 't-3', userId: 'u-2', role: 'viewer' }]);
  });
});

describe('load_my_tenants and the switcher', () => {
  it('fills the switcher, records the types for the listeners and syncs the cache', async () => {
    const bridge = install_recording_bridge({ my_tenants: MINE, sync_active_tenant: () => Promise.reject('busy') });
    const seen = [];
    tenants.on_tenant_types(() => seen.push(tenants.active_tenant_type()));
    expect(tenants.active_tenant_type()).toBe(null);
    await tenants.load_my_tenants();
    expect(seen).toEqual(['magazine']);
    expect(sent(bridge, 'sync_active_tenant')).toEqual([{ tenantId: 't-1' }]);
    expect($('tenant-switcher-wrap').hidden).toBe(false);
    expect([...$('tenant-switcher').options].map((o) => o.textContent)).toEqual(['shop: Пловдив', 'showroom: Русе']);
    expect($('tenant-switcher').value).toBe('t-1');
    await tenants.load_my_tenants('t-2');
    expect(tenants.active_tenant_type()).toBe('showroom');
    expect($('tenant-switcher').dataset.wired).toBe('true');
  });

  it.each([
    ['lists no tenant', () => ({ tenants: [] }), true],
    ['fails', () => Promise.reject('not signed in'), false],
  ])('hides the switcher when my_tenants %s', async (_, answer, first_site) => {
    install_recording_bridge({ my_tenants: answer });
    $('tenant-switcher-wrap').hidden = false;
    await tenants.load_my_tenants();
    expect($('tenant-switcher-wrap').hidden).toBe(true);
    expect(await tenants.needs_first_site()).toBe(first_site);
  });

  it('puts a refused switch into the form error line and an alert, back on the active tenant', async () => {
    const refusal = 'tenant switch to "t-2" did not converge in 15s';
    const bridge = install_recording_bridge({ my_tenants: MINE, switch_tenant: () => Promise.reject(refusal) });
    await tenants.load_my_tenants();
    $('tenant-switcher').value = 't-2';
    $('tenant-switcher').dispatchEvent(new Event('change'));
    await settle();
    expect(sent(bridge, 'switch_tenant')).toEqual([{ tenantId: 't-2' }]);
    expect([$('tenant-form-error').hidden, $('tenant-form-error').textContent]).toEqual([false, refusal]);
    expect(window.alert).toHaveBeenCalledWith(refusal);
    expect($('tenant-switcher').value).toBe('t-1');
    expect(window.location.reload).not.toHaveBeenCalled();
  });

  it('reloads after a switch the backend confirmed', async () => {
    install_recording_bridge({ my_tenants: MINE, switch_tenant: null });
    await tenants.load_my_tenants();
    $('tenant-switcher').value = 't-2';
    $('tenant-switcher').dispatchEvent(new Event('change'));
    await settle();
    expect(window.location.reload).toHaveBeenCalledTimes(1);
  });
});

describe('create_tenant_and_wait', () => {
  it('finds a tenant that shows up on the third poll about 2.4 s after the create', async () => {
    let polls = 0;
    const bridge = install_recording_bridge({
      my_tenants: () => (polls++ <= 2 ? { tenants: [MINE.tenants[0]] } : MINE),
      tenant_create: { id: 'cmd-1' },
    });
    let found = null;
    tenants.create_tenant_and_wait({ name: 'Русе', type: 'magazine', qty: 1 }).then((id) => { found = id; });
    await vi.advanceTimersByTimeAsync(2399);
    expect(found).toBe(null);
    await vi.advanceTimersByTimeAsync(1);
    expect(found).toBe('t-2');
    expect(sent(bridge, 'tenant_create')).toEqual([{ input: { name: 'Русе', type: 'magazine', qty: 1 } }]);
  });

  it('fails at the first poll after 30 s', async () => {
    install_recording_bridge({ my_tenants: { tenants: [] }, tenant_create: { id: 'cmd-1' } });
    let failure = null;
    tenants.create_tenant_and_wait({ name: 'Русе', type: 'magazine', qty: 1 }).catch((e) => { failure = e.message; });
    await vi.advanceTimersByTimeAsync(30399);
    expect(failure).toBe(null);
    await vi.advanceTimersByTimeAsync(1);
    expect(failure).toBe('The site is taking longer to appear. Check the Tenants view in a moment.');
  });
});

describe('permissions', () => {
  it.each([
    [{ signedIn: true, permissions: { tenants: ['manage'] } }, false],
    [{ signedIn: true, permissions: { console: ['view'] } }, true],
    [{ signedIn: false, permissions: { tenants: ['manage'] } }, true],
  ])('%j hides the tenant controls: %s', (state, hidden) => {
    tenants.apply_tenant_permissions(state);
    expect(['nav-tenants', 'new-tenant-btn', 'tenant-assign-box'].map((id) => $(id).hidden)).toEqual([hidden, hidden, hidden]);
  });
});
