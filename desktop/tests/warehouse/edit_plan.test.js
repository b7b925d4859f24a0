import { describe, expect, it } from 'vitest';
import {
  accept_step, edit_save_plan, edit_snapshots, fabric_cell_value, pricing_fields,
} from '../../src/warehouse/products/edit_plan.js';

const config = { vatPct: 20, transportValue: '25.00', transportMode: 'fixed', markupPct: 30, promoPct: 5 };
const product = {
  productId: 'p1', name: 'Диван Алто', categoryId: 'c1', description: 'мек', leadTimeDays: 14,
  firmId: 'f1', markupPct: 40, modelId: 'm1',
};
const rows = [{ fabricId: 'fa', group: 'II', price: 120, promoPrice: null, surchargePct: null }];
const gallery = ['a.png', 'b.png'];
const context = { productId: 'p1', modelId: 'm1', reason: 'корекция от редакцията на продукта' };

// The form as the dialog fills it from the product, with changes.
function form_of(p, over = {}) {
  const fields = pricing_fields(p, config);
  return {
    name: p.name ?? '', categoryId: p.categoryId ?? '', firmId: p.firmId ?? '', lead: p.leadTimeDays ? String(p.leadTimeDays) : '',
    delta: '', description: p.description ?? '', fullDescription: p.fullDescription ?? '',
    ...fields, gallery: gallery.slice(), fabrics: rows.map((r) => ({ ...r })), ...over,
  };
}
const snapshots = (p = product) => edit_snapshots(p, config, gallery, rows);
const plan = (over, p = product) => edit_save_plan(snapshots(p), form_of(p, over), context);

describe('edit_save_plan', () => {
  it('fills the formula from the product, else the configuration', () => {
    expect(pricing_fields(product, config)).toEqual({ transport: '25.00', mode: 'fixed', markup: '40', promo: '5', vat: '20' });
  });

  it.each([
    ['nothing changed', {}, [], undefined],
    ['a firmless product saved unchanged', {}, [], undefined, { ...product, firmId: undefined }],
    ['only the markup changed', { markup: '45' }, ['pricing'], undefined],
    ['the name with spaces around it only', { name: ' Диван Алто ' }, [], undefined],
    ['a stock change of −3', { delta: '-3' }, ['stock'], undefined],
    ['a stock change of 2.5', { delta: '2.5' }, [], 'stock change must be a whole number'],
    ['an empty name', { name: ' ' }, [], 'edit: name is required'],
    ['a lead time of 0', { lead: '0' }, [], 'lead time must be a positive whole number of days'],
    ['a VAT of 120 after a name change', { vat: '120', name: 'Нов' }, ['base'], 'the percent fields must be 0-100'],
    ['a formula text that is no number', { transport: 'x' }, [], 'the price formula fields must be non-negative numbers'],
    ['a fabrics price of 12,5 after a stock change', { delta: '-3', fabrics: [{ ...rows[0], price: fabric_cell_value('12,5') }] }, ['stock'], 'prices in the fabrics table must be non-negative numbers'],
    ['every fabrics row removed', { fabrics: [] }, [], 'the fabrics table cannot be emptied — remove the rows in the master instead'],
    ['a row without a group', { fabrics: [{ ...rows[0], group: ' ' }] }, [], 'group is required on every fabrics-table row'],
    ['a surcharge of 101', { fabrics: [{ ...rows[0], surchargePct: 101 }] }, [], 'surcharge must be 0-100'],
    ['25 gallery images', { gallery: Array.from({ length: 25 }, (_, i) => `${i}.png`) }, [], 'at most 24 images are allowed'],
    ['the gallery reordered', { gallery: ['b.png', 'a.png'] }, ['gallery'], undefined],
  ])('%s', (_, over, kinds, error, p = product) => {
    const result = plan(over, p);
    expect(result.steps.map((s) => s.kind)).toEqual(kinds);
    expect(result.error).toBe(error);
  });

  it('patches the base fields, with the full description only when changed and "—" not clearing the category', () => {
    const { steps } = plan({ name: ' Алто ', categoryId: '', lead: '', description: '' });
    expect(steps[0].args).toEqual({ productId: 'p1', name: 'Алто', description: '', firmId: 'f1' });
    const full = plan({ fullDescription: 'дълго' }).steps[0].args;
    expect(full.fullDescription).toBe('дълго');
  });

  it('without a firm chosen sends no firm', () => {
    const firmless = { ...product, firmId: undefined };
    expect(plan({ name: 'Друго' }, firmless).steps[0].args.firmId).toBeUndefined();
  });

  it('sends the four pricing keys alone, empty fields as null', () => {
    expect(plan({ mode: 'percent', promo: '' }).steps[0].args).toEqual({
      productId: 'p1', pricing: { transportMode: 'percent', transportValue: 25, markupPct: 40, promoPct: null },
    });
  });

  it.each([
    ['an emptied VAT', '', { vatPct: null }],
    ['a VAT of 9', '9', { vatPct: 9 }],
  ])('VAT: %s', (_, vat, args) => {
    expect(plan({ vat }).steps[0]).toMatchObject({ kind: 'vat', args });
  });

  it('sends the fabrics rows with two-decimal price texts; the group "—" passes', () => {
    const fabrics = [{ fabricId: 'fa', group: ' — ', price: fabric_cell_value('12.5'), promoPrice: fabric_cell_value(''), surchargePct: 10 }];
    expect(plan({ fabrics }).steps[0].args).toEqual({
      modelId: 'm1', rows: [{ fabricId: 'fa', group: '—', price: '12.50', promoPrice: null, surchargePct: 10 }],
    });
  });

  it('the fabrics table of a product without a model is refused', () => {
    const result = edit_save_plan(snapshots(), form_of(product, { fabrics: [] }), { ...context, modelId: undefined });
    expect(result.error).toBe('the fabrics table belongs to the model — this product has none');
  });

  it('a second Save after a failure repeats no accepted step', () => {
    let snap = snapshots();
    const form = form_of(product, { name: 'Алто 2', delta: '-3', fabrics: [{ ...rows[0], price: '12,5' }] });
    const first = edit_save_plan(snap, form, context);
    expect(first.steps.map((s) => s.kind)).toEqual(['base', 'stock']);
    for (const step of first.steps) snap = accept_step(snap, step);
    // The dialog empties an accepted stock change.
    const fixed = { ...form, delta: '', fabrics: [{ ...rows[0], price: 12.5 }] };
    const second = edit_save_plan(snap, fixed, context);
    expect(second.steps.map((s) => s.kind)).toEqual(['fabrics']);
    expect(second.error).toBeUndefined();
  });
});

describe('fabric_cell_value', () => {
  it.each([['', null], [' 12.5 ', 12.5], ['12,5', '12,5'], ['0', 0]])('%j', (typed, value) => {
    expect(fabric_cell_value(typed)).toBe(value);
  });
});
