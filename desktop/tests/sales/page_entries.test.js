// The entries of the pages loaded on first use: a page module that fails to
// load says so in the status bar, and the next opening tries again.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { start_pages } from '../page.js';
import { install_recording_bridge } from '../recording_bridge.js';

const $ = (id) => document.getElementById(id);

describe('a page module that fails to load', () => {
  afterEach(() => {
    vi.doUnmock('../../src/sales/orders_page.js');
    vi.doUnmock('../../src/sales/customers_page.js');
    vi.restoreAllMocks();
  });

  it.each([
    ['orders', '../../src/sales/orders_entry.js', '../../src/sales/orders_page.js', 'nav-orders',
      'The orders page could not be loaded — ', () => $('orders-count').textContent],
    ['customers', '../../src/sales/customers_entry.js', '../../src/sales/customers_page.js', 'nav-customers',
      'The customers page could not be loaded — ', () => $('cust-count').textContent],
  ])('%s: shows the failure, and the next opening loads the page', async (view, entry, module, nav, text, count) => {
    install_recording_bridge({});
    const { shell, registry } = await start_pages();
    let tries = 0;
    vi.doMock(module, async (original) => {
      tries += 1;
      if (tries === 1) throw new Error('Importing a module script failed.');
      return original();
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await import('../../src/ui_store.js');
    await import(entry);
    registry.wire_pages(3);
    store.seed_model({
      projection: {
        orders: [{ orderId: 'o1', customerEmail: 'a@x.bg', amount: 10, currency: 'EUR', status: 'created',
          createdAt: '2026-03-01T00:00:00Z', updatedAt: '2026-03-01T00:00:00Z' }],
        deals: [], documents: [], products: [], revisions: [],
      },
      emitId: 1,
    });
    shell.show_view(view);
    const open = () => { for (const action of registry.nav_extras(nav)) action(); };

    open();
    await vi.waitFor(() => expect(logged).toHaveBeenCalled());
    // The reason is the loader's own text (vitest words a failed mock its way).
    expect($('stat-error').textContent.startsWith(text)).toBe(true);
    expect($('stat-error').textContent.length).toBeGreaterThan(text.length);

    open();
    await vi.waitFor(() => expect(count()).toBe('1'));
    expect(tries).toBe(2);
  });
});
