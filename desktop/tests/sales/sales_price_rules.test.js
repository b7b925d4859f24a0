import { describe, expect, it } from 'vitest';
import {
  compositions_differ, fabric_chip_price, fabric_group_of, firm_profile_factor, firm_profile_price, mirror_code,
  module_family, module_side, module_total, order_unit_price, profile_transport, saved_composition_price,
  zelt_group_price,
} from '../../src/sales/sales_price_rules.js';

const module_specs = (family) => [{ label: 'Тип', value: 'Модул' }, { label: 'Фамилия', value: family }];
const member = (id, name, firm, family = 'Bravo') => ({ modelId: id, name, firmId: firm, specs: module_specs(family) });

describe('module_side and mirror_code', () => {
  it.each([
    ['X2L', ['X2L', 'X2R'], 'right', 'X2R'],
    ['X2R', ['X2L', 'X2R'], 'left', 'X2L'],
    ['LA', ['LA', 'AL'], 'right', 'AL'],
    ['AL', ['AL', 'LA'], 'left', 'LA'],
    ['AL', ['AL', 'AR'], 'left', 'AR'],
    ['X/2L', ['X/2L', 'X/2R'], null, 'X/2R'],
    ['X2L', ['X2L', 'X2l'], 'right', null],
    ['X3', ['X3'], null, null],
  ])('%s among %j stands %s, mirrored %s', (code, codes, side, mirror) => {
    expect(module_side(code)).toBe(side);
    expect(mirror_code(code, codes)).toBe(mirror);
    expect(mirror_code(code, new Set(codes))).toBe(mirror);
  });
});

describe('module_family', () => {
  const models = [
    member('m1', 'Bravo X2L', 'hdk'),
    member('m2', 'Bravo X2R', 'hdk'),
    member('m3', 'bravo  x2l', 'hdk'),
    member('m4', 'Bravo X9', 'other'),
    member('m5', 'Bravo AL', 'hdk', 'Alto'),
    { modelId: 'm6', name: 'Bravo LA', firmId: 'hdk', specs: [{ label: 'Фамилия', value: 'Bravo' }] },
  ];
  const sold = (id, code = 'HDK-1', extra = {}) => ({ productId: `p-${id}-${code}`, modelId: id, code, firmId: 'hdk', deleted: false, ...extra });
  const names = (list) => list.map((m) => m.name);

  it.each([
    ['without products every candidate of the firm counts; equal names once', [], 'hdk', ['Bravo X2L', 'Bravo X2R']],
    ['without a firm every firm counts', [], null, ['Bravo X2L', 'Bravo X2R', 'Bravo X9']],
    ['members sold as HDK products are preferred', [sold('m2')], 'hdk', ['Bravo X2R']],
    ['a deleted HDK product prefers nothing', [sold('m2', 'HDK-1', { deleted: true })], 'hdk', ['Bravo X2L', 'Bravo X2R']],
    ['a product code without HDK prefers nothing', [sold('m2', 'XX-1')], 'hdk', ['Bravo X2L', 'Bravo X2R']],
    ['an HDK product of another firm prefers nothing', [sold('m2', 'HDK-1', { firmId: 'other' })], 'hdk',
      ['Bravo X2L', 'Bravo X2R']],
    ['the preferred members keep only the first of equal names', [sold('m3'), sold('m1')], 'hdk', ['Bravo X2L']],
  ])('%s', (_, products, firm, expected) => {
    expect(names(module_family(models, products, 'Bravo', firm))).toEqual(expected);
  });
});

describe('firm_profile_factor and transport', () => {
  it.each([
    ['doubling 1, markup 50, VAT 20', { doublingCount: 1, markupPct: 50, vatPct: 20, bgnPeg: false }, 3.6],
    ['the same pegged to the lev', { doublingCount: 1, markupPct: 50, vatPct: 20, bgnPeg: true }, 3.6 / 1.95583],
    ['missing numbers count as 0', { doublingCount: null, markupPct: undefined, vatPct: null }, 1],
  ])('%s', (_, profile, factor) => {
    expect(firm_profile_factor(profile)).toBeCloseTo(factor, 12);
  });

  const product = { transportValue: 7 };
  it.each([
    ['flat', { transportSource: 'flat', transportValue: 10 }, 10],
    ['percent of the base', { transportSource: 'percent', transportValue: 5 }, 5],
    ['per row: the product\'s own', { transportSource: 'perRow', transportValue: 99 }, 7],
    ['no source: the product\'s own', { transportValue: 99 }, 7],
    ['flat, doubled twice', { transportSource: 'flat', transportValue: 10, transportDoubling: 2 }, 40],
    ['percent, doubled once', { transportSource: 'percent', transportValue: 5, transportDoubling: 1 }, 10],
  ])('%s', (_, profile, transport) => {
    expect(profile_transport(100, profile, product)).toBeCloseTo(transport, 12);
  });

  it('leaves transport out when asked', () => {
    const profile = { transportSource: 'flat', transportValue: 10, doublingCount: 1 };
    expect(firm_profile_price(100, profile, product, true)).toBe(220);
    expect(firm_profile_price(100, profile, product, false)).toBe(200);
    expect(profile_transport(100, { transportSource: 'perRow' }, {})).toBe(0);
  });
});

// A module family "Bravo" of the firm "hdk": the product's model and four
// members, the fabric F in group III, priced per member model.
function shop({ firms = [], profiles = [], compositions = [], product = {}, member_rows = true, own_rows = [] } = {}) {
  const sofa = { productId: 'p-sofa', code: 'HDK-SOFA', name: 'Bravo sofa', modelId: 'm-bravo', firmId: 'hdk',
    price: 0, currency: 'EUR', deleted: false, ...product };
  const prices = { 'm-x2l': 100, 'm-x3r': 50, 'm-al': 30 };
  return {
    model: {
      products: [sofa],
      models: [
        { modelId: 'm-bravo', name: 'Bravo', firmId: 'hdk', specs: [] },
        member('m-x2l', 'Bravo X2L', 'hdk'),
        member('m-x3r', 'Bravo X3R', 'hdk'),
        member('m-al', 'Bravo AL', 'hdk'),
        member('m-la', 'Bravo LA', 'hdk'),
      ],
      fabrics: [{ fabricId: 'fab', name: 'Velvet' }],
      fabricVariants: [{ variantId: 'v', fabricId: 'fab', exactColor: 'Blue', images: [] }],
      producerFabricPrices: [{ firmId: sofa.firmId, fabricId: 'fab', group: 'III', priceEur: null }],
      modelFabrics: [
        ...(member_rows ? Object.entries(prices).map(([modelId, price]) => ({
          modelId, rows: [{ fabricId: 'fab', group: 'III', price, promoPrice: null }],
        })) : []),
        ...(own_rows.length ? [{ modelId: 'm-bravo', rows: own_rows }] : []),
      ],
      firms: firms.length ? firms : [{ firmId: 'hdk', name: 'Hendrak' }],
      firmProfiles: profiles,
      compositions,
      priceConfig: null,
    },
    product: sofa,
  };
}

describe('module_total and saved_composition_price', () => {
  it.each([
    ['quantities multiply; a missing qty is 1', [{ code: 'X2L', qty: 2 }, { code: 'X3R' }], 250],
    ['a code without a member counts 0', [{ code: 'X2L' }, { code: 'Q9', qty: 3 }], 100],
    ['a member without a price row counts 0', [{ code: 'LA' }, { code: 'AL' }], 30],
    ['a sum of 0 is none', [{ code: 'LA' }], null],
    ['an empty list is none', [], null],
  ])('%s', (_, working, total) => {
    const { model, product } = shop();
    expect(module_total(model, product, working, 'v')).toBe(total);
    expect(saved_composition_price(shop({ compositions: [{ productId: 'p-sofa', modules: working }] }).model,
      product, 'fab', 'III')).toBe(total);
  });

  it('needs a chosen variant with a group, and a model', () => {
    const { model, product } = shop();
    const working = [{ code: 'X2L' }];
    expect(module_total(model, product, working, null)).toBeNull();
    expect(module_total(model, product, working, 'gone')).toBeNull();
    expect(module_total(model, { ...product, modelId: null }, working, 'v')).toBeNull();
    expect(saved_composition_price(model, product, 'fab', 'III')).toBeNull();
  });

  it('goes through the firm profile with the product\'s transport', () => {
    const profile = { firmId: 'hdk', transportSource: 'perRow', doublingCount: 1, markupPct: 50, vatPct: 20 };
    const { model, product } = shop({ profiles: [profile], product: { transportValue: 20 } });
    expect(module_total(model, product, [{ code: 'X2L' }], 'v')).toBeCloseTo(120 * 3.6, 9);
  });
});

describe('fabric_group_of', () => {
  it.each([
    ['the product model\'s own row wins', [{ fabricId: 'fab', group: 'V', price: 1 }], 'v', { fabric_id: 'fab', group: 'V' }],
    ['else the producer\'s group', [], 'v', { fabric_id: 'fab', group: 'III' }],
    ['an own row without a group falls back too', [{ fabricId: 'fab', group: null, price: 1 }], 'v',
      { fabric_id: 'fab', group: 'III' }],
    ['no chosen variant', [], null, null],
    ['a variant that left the model', [], 'gone', null],
  ])('%s', (_, own_rows, variant, expected) => {
    const { model, product } = shop({ own_rows });
    expect(fabric_group_of(model, product, variant)).toEqual(expected);
  });
});

describe('zelt_group_price', () => {
  const levels = [
    { groupName: '', ourPrice: 1 },
    { groupName: 'II', ourPrice: 300 },
    { groupName: 'Group III', ourPrice: 0 },
    { groupName: 'III', ourPrice: 480 },
  ];
  it.each([
    ['Zelt Furniture', '3', 480],
    [' zelt ', 'III', 480],
    ['ZELT   FURNITURE', 'group 3', 480],
    ['Zelt Furniture Ltd', 'III', null],
    ['Zelt Furniture', 'IV', null],
    ['Zelt Furniture', '', null],
  ])('firm %j, group %j', (name, group, price) => {
    const { model, product } = shop({ firms: [{ firmId: 'hdk', name }], product: { priceLevels: levels } });
    expect(zelt_group_price(model, product, group)).toBe(price);
  });
});

describe('the unit price of a basket line', () => {
  const profile = { firmId: 'hdk', transportSource: 'flat', transportValue: 10, doublingCount: 1, markupPct: 50, vatPct: 20 };
  const config = { transportMode: 'fixed', transportValue: 10, markupPct: 20, vatPct: 20 };
  const with_config = (world) => ({ ...world, model: { ...world.model, priceConfig: config } });
  it.each([
    ['1: the Zelt firm\'s group price', shop({ firms: [{ firmId: 'hdk', name: 'Zelt Furniture' }],
      product: { priceLevels: [{ groupName: '3', ourPrice: 480 }] } }), [{ code: 'X2L' }], 'v', 480, 1],
    ['2: the module total', shop(), [{ code: 'X2L' }, { code: 'X3R' }], 'v', 150, 2],
    ['3: the saved composition', shop({ compositions: [{ productId: 'p-sofa', modules: [{ code: 'X3R', qty: 2 }] }] }),
      [], 'v', 100, 3],
    ['3: the saved composition through the profile, transport included',
      shop({ profiles: [profile], compositions: [{ productId: 'p-sofa', modules: [{ code: 'X3R' }] }] }),
      [], 'v', 60 * 3.6, 3],
    ['4: the model row through the profile, its promo price first',
      shop({ profiles: [profile], member_rows: false, own_rows: [{ fabricId: 'fab', group: 'III', price: 100, promoPrice: 80 }] }),
      [], 'v', 90 * 3.6, 4],
    ['4: the retail formula without a profile', with_config(shop({ member_rows: false,
      own_rows: [{ fabricId: 'fab', group: 'III', price: 100, promoPrice: null }] })), [], 'v', 161.98, 4],
    ['4: a row without a price gives 0, which counts', shop({ member_rows: false,
      own_rows: [{ fabricId: 'fab', group: 'III', price: null, promoPrice: null }] }), [], 'v', 0, 4],
    ['5: the product\'s own price; zero counts', shop({ member_rows: false }), [], 'v', 0, 5],
    ['5: the product\'s own price in euro', shop({ member_rows: false, product: { price: 310 } }), [], 'v', 310, 5],
    ['without a variant: the own price', shop({ product: { price: 99 } }), [{ code: 'X2L' }], null, 99, 5],
    ['a price in leva turns into euro', shop({ member_rows: false, product: { price: 195.583, currency: 'BGN' } }),
      [], null, 100, 5],
  ])('%s', (_, world, working, variant, price, level) => {
    const answer = order_unit_price(world.model, world.product, { variant_id: variant, working });
    expect(answer.level).toBe(level);
    expect(answer.price).toBeCloseTo(price, 9);
  });

  it('refuses a price in a currency without a euro rate', () => {
    const { model, product } = shop({ member_rows: false, product: { price: 120, currency: 'USD' } });
    expect(order_unit_price(model, product, { variant_id: null })).toEqual({ price: null, level: 5, currency: 'USD' });
    expect(fabric_chip_price(model, product, 'fab', 'III')).toBeNull();
  });
});

describe('fabric_chip_price', () => {
  const profile = { firmId: 'hdk', transportSource: 'flat', transportValue: 10, doublingCount: 1 };
  it.each([
    ['the model\'s price of the fabric', shop({ own_rows: [{ fabricId: 'fab', group: 'III', price: 70 }] }), 70],
    ['the saved composition', shop({ compositions: [{ productId: 'p-sofa', modules: [{ code: 'X2L' }] }] }), 100],
    ['the product\'s own price in euro', shop({ product: { price: 391.166, currency: 'BGN' } }), 200],
    ['the factor of the profile, no transport', shop({ profiles: [profile], product: { price: 50 } }), 100],
    ['nothing above 0', shop(), null],
  ])('%s', (_, world, price) => {
    expect(fabric_chip_price(world.model, world.product, 'fab', 'III')).toBe(price);
  });
});

describe('compositions_differ', () => {
  const saved = [{ code: 'X2L', side: 'right', qty: 1 }, { code: 'AL', side: null }];
  it.each([
    ['the same list, a missing qty as 1, no side as "none"', [{ code: 'X2L', side: 'right' }, { code: 'AL', side: 'none', qty: 1 }], false],
    ['a code mirrored', [{ code: 'X2R', side: 'right', qty: 1 }, { code: 'AL' }], true],
    ['a side changed', [{ code: 'X2L', side: 'left', qty: 1 }, { code: 'AL' }], true],
    ['a quantity changed', [{ code: 'X2L', side: 'right', qty: 2 }, { code: 'AL' }], true],
    ['the order changed', [{ code: 'AL' }, { code: 'X2L', side: 'right' }], true],
    ['a module removed', [{ code: 'X2L', side: 'right' }], true],
  ])('%s', (_, working, differs) => {
    expect(compositions_differ(working, saved)).toBe(differs);
  });
});
