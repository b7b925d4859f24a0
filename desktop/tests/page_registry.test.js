import { beforeEach, describe, expect, it } from 'vitest';
import {
  apply_page_permissions, clear_pages, has_unsaved_work, nav_extras, page_ids, register_page,
  registered_pages, view_allowed, wire_pages,
} from '../src/page_registry.js';

beforeEach(() => clear_pages());

describe('page_registry', () => {
  it('drives pages in their fixed order, whatever order they registered in', () => {
    const seen = [];
    for (const name of ['catalog', 'pricelists', 'warehouse', 'tenants', 'a-later-page']) {
      register_page({ name, apply_permissions: () => seen.push(name) });
    }
    apply_page_permissions({ signedIn: true });
    expect(seen).toEqual(['tenants', 'warehouse', 'pricelists', 'catalog', 'a-later-page']);
  });

  it('wires order entry at step 6 and every other page at step 3', () => {
    const wired = [];
    register_page({ name: 'order-entry', wire: () => wired.push('order-entry') });
    register_page({ name: 'damask', wire: () => wired.push('damask') });
    register_page({ name: 'settings', wire: () => wired.push('settings') });
    wire_pages(3);
    expect(wired).toEqual(['settings', 'damask']);
    wire_pages(6);
    expect(wired).toEqual(['settings', 'damask', 'order-entry']);
  });

  it('replaces a page registered twice and collects what the pages declare', () => {
    register_page({ name: 'feed', ids: ['feed-list'], unsaved_work: () => false });
    register_page({ name: 'feed', ids: ['feed-list', 'feed-resync'], nav_extra: { 'nav-console-sub': () => 1 } });
    register_page({ name: 'orders', unsaved_work: () => true, view_condition: (key) => key !== 'orders' });
    expect(registered_pages().map((p) => p.name)).toEqual(['feed', 'orders']);
    expect(page_ids()).toEqual(['feed-list', 'feed-resync']);
    expect(nav_extras('nav-console-sub')).toHaveLength(1);
    expect(nav_extras('nav-orders')).toEqual([]);
    expect([view_allowed('orders'), view_allowed('console')]).toEqual([false, true]);
    expect(has_unsaved_work()).toBe(true);
    expect(() => register_page({ ids: [] })).toThrow('a page needs a name');
  });
});
