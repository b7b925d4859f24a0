// The catalogue page in happy-dom with a recording bridge: the tenant rule,
// the category tree, the rows and the sell dialog.
import { beforeEach, describe, expect, it } from 'vitest';
import { start_pages } from '../page.js';
import { install_recording_bridge } from '../recording_bridge.js';

const $ = (id) => document.getElementById(id);
const flush = () => new Promise((resolve) => { setTimeout(resolve, 0); });

const categories = [
  { categoryId: 'sofas', name: 'Дивани', parentId: null },
  { categoryId: 'corner', name: 'Ъглови', parentId: 'sofas' },
  { categoryId: 'modular', name: 'Модулни', parentId: 'corner' },
  { categoryId: 'beds', name: 'Легла', parentId: null },
];
const levels = [
  { rowId: 'r1', firmName: 'Мебели АД', groupName: 'I', ourPrice: 120, purchasePrice: 60 },
  { rowId: 'r2', firmName: 'Мебели АД', groupName: 'II', ourPrice: 95 },
];
const products = [
  { productId: 'p1', code: 'HDK-1', name: 'Алфа', categoryId: 'modular', categoryName: 'Модулни', priceLevels: levels,
    modelName: 'Alpha', leadTimeDays: 0 },
  { productId: 'p2', code: 'HDK-2', name: 'Бета', categoryId: 'beds', categoryName: 'Легла', price: 0 },
];

let bridge;
let page;
let shell;
let tenants;
let registry;

async function open(type, answers = {}) {
  bridge = install_recording_bridge({
    my_tenants: { activeTenantId: 't1', tenants: [{ id: 't1', name: 'Обект', type }] },
    sync_active_tenant: null,
    create_order: { queued: false, dataId: 'x' },
    ...answers,
  });
  ({ shell, registry, pages: [page] } = await start_pages('sales/catalog_page'));
  tenants = await import('../../src/tenants.js');
  const store = await import('../../src/ui_store.js');
  store.seed_model({ projection: { categories, products, revisions: [] }, emitId: 1 });
  shell.apply_sign_in_state({ signedIn: true, permissions: { console: ['view'] } });
  registry.redraw_areas(new Set(['catalog']), store.current_model());
  await tenants.load_my_tenants();
  shell.show_view('catalog');
}

const rows = () => [...$('catalog-body').querySelectorAll('tr')];
const cat_row = (name) => [...$('catalog-cats-body').children].find((r) => r.textContent.includes(name));

describe('the catalogue', () => {
  it.each([['magazine', true], ['warehouse', true], ['production', false]])(
    'for a %s tenant whose type arrives after the first draw is shown: %s', async (type, shown) => {
      await open(type);
      expect($('nav-catalog').hidden).toBe(!shown);
      expect($('catalog-view').hidden).toBe(!shown);
      expect(rows().length > 0).toBe(shown);
    },
  );

  it('lists the descendants of a collapsed parent and toggles without selecting', async () => {
    await open('magazine');
    expect([...$('catalog-cats-body').children].map((r) => r.textContent)).toEqual(['▸Дивани', 'Легла']);
    cat_row('Дивани').click();
    expect(rows().map((r) => r.cells[0].textContent)).toEqual(['HDK-1 — Алфа']);
    expect(cat_row('Дивани').classList.contains('catalog-cat-selected')).toBe(true);
    cat_row('Дивани').querySelector('.cat-toggle').click();
    expect(cat_row('Ъглови').style.paddingLeft).toBe('30px');
    expect(cat_row('Дивани').querySelector('.cat-toggle').getAttribute('aria-expanded')).toBe('true');
    $('catalog-cats-all').click();
    expect(rows()).toHaveLength(2);
  });

  it('shows the lowest price, or a disabled Select without any', async () => {
    await open('magazine');
    const [alpha, beta] = rows();
    expect(alpha.cells[4].textContent.replace(/\u00a0/g, ' ')).toBe('from 95 €');
    expect([beta.cells[3].textContent, beta.cells[4].textContent]).toEqual(['Легла', 'price not set']);
    const select = beta.querySelector('button');
    expect([select.disabled, select.title]).toEqual([true, 'No defined price — it cannot be sold (§1.6)']);
  });

  it('opens with the lowest level checked and sells at the discounted amount, repeating its request id', async () => {
    let refuse = true;
    await open('magazine', {
      create_order: () => {
        if (refuse) throw new Error('customerEmail is not a valid email');
        return { queued: false, dataId: 'x' };
      },
    });
    rows()[0].querySelector('button').click();
    expect($('catalog-dialog').open).toBe(true);
    expect($('catalog-detail-meta').textContent).toBe('model Alpha · category Модулни · on order: 0 days');
    const checked = [...$('catalog-prices').querySelectorAll('input')].map((r) => r.checked);
    expect(checked).toEqual([false, true]);
    $('sell-discount').value = '50';
    $('sell-discount').dispatchEvent(new Event('input'));
    expect($('sell-total').textContent.replace(/\u00a0/g, ' ')).toBe('Мебели АД · II — our price · discount 50% → final price 47.5 €');
    $('sell-email').value = ' a@b ';
    $('catalog-form').dispatchEvent(new Event('submit', { cancelable: true }));
    await flush();
    expect([$('catalog-detail-error').hidden, $('catalog-detail-error').textContent])
      .toEqual([false, 'customerEmail is not a valid email']);
    refuse = false;
    $('catalog-form').dispatchEvent(new Event('submit', { cancelable: true }));
    await flush();
    const orders = bridge.calls.filter((c) => c.command === 'create_order').map((c) => c.args.input);
    expect(orders[1]).toEqual({
      customerEmail: 'a@b', amount: 47.5, currency: 'EUR', requestId: orders[0].requestId,
      lines: [{ productId: 'p1', qty: 1, unitPrice: 47.5 }],
    });
    expect($('catalog-dialog').open).toBe(false);
    rows()[0].querySelector('button').click();
    $('catalog-form').dispatchEvent(new Event('submit', { cancelable: true }));
    await flush();
    const third = bridge.calls.filter((c) => c.command === 'create_order').at(-1).args.input;
    expect(third.requestId).not.toBe(orders[0].requestId);
  });

  it('counts an open sell dialog with typed text as unsaved work', async () => {
    await open('magazine');
    const unsaved = await import('../../src/unsaved_work.js');
    rows()[0].querySelector('button').click();
    expect(unsaved.has_unsaved_work()).toBe(false);
    $('sell-email').value = 'k';
    expect(unsaved.has_unsaved_work()).toBe(true);
  });
});
