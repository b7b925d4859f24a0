// The unsaved-work checks: what pages register, directly or through their
// registry entry once they are wired.
import { beforeEach, describe, expect, it, vi } from 'vitest';

let registry;
let unsaved;

beforeEach(async () => {
  vi.resetModules();
  registry = await import('../src/page_registry.js');
  unsaved = await import('../src/unsaved_work.js');
});

describe('unsaved work', () => {
  it('answers true while any registered check does', () => {
    let typed = false;
    unsaved.register_unsaved_work(() => false);
    unsaved.register_unsaved_work(() => typed);
    expect(unsaved.has_unsaved_work()).toBe(false);
    typed = true;
    expect(unsaved.has_unsaved_work()).toBe(true);
  });

  it('takes each wired entry\'s check, at the step the entry is wired', () => {
    let basket = false;
    let order_entry = false;
    registry.register_page({ name: 'orders', unsaved_work: () => basket });
    registry.register_page({ name: 'order-entry', unsaved_work: () => order_entry });
    registry.wire_pages(3);
    basket = true;
    expect(unsaved.has_unsaved_work()).toBe(true);
    basket = false;
    order_entry = true;
    expect(unsaved.has_unsaved_work()).toBe(false);
    registry.wire_pages(6);
    expect(unsaved.has_unsaved_work()).toBe(true);
  });
});
