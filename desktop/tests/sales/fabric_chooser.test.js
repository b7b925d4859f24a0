import { describe, expect, it } from 'vitest';
import { by_producer, fabric_tab_groups, list_fabrics } from '../../src/sales/fabric_chooser.js';

const firm = 'f-sofa';
const product = { productId: 'p', modelId: 'm', firmId: firm };

describe('fabric_tab_groups', () => {
  it('orders I to VII first, then other groups in locale order', () => {
    const groups = ['IV', 'special', 'II', 'VII', 'Alpha', 'I'];
    const model = {
      producerFabricPrices: groups.map((group, i) => ({ firmId: firm, fabricId: `fab-${i}`, group })),
    };
    expect(fabric_tab_groups(model, product)).toEqual(['I', 'II', 'IV', 'VII', 'Alpha', 'special']);
    expect(fabric_tab_groups(model, null)).toEqual([]);
  });
});

// Three fabrics: velvet of a catalog producer in group III, linen of a
// producer without a catalog, wool without variants.
function world({ vimest = false, variantIds = [], catalogs = true } = {}) {
  return {
    firms: [{ firmId: firm, name: vimest ? 'Vimest' : 'Sofa Ltd' }, { firmId: 'weaver', name: 'Weaver' }],
    companyCatalogs: catalogs ? [{ firmId: 'weaver' }] : [],
    models: [{ modelId: 'm', name: 'Nova', variantIds }],
    fabrics: [{ fabricId: 'linen', name: 'Linen' }, { fabricId: 'velvet', name: 'Velvet' }, { fabricId: 'wool', name: 'Wool' }],
    fabricVariants: [
      { variantId: 'v-blue', fabricId: 'velvet', producerFirmId: 'weaver', exactColor: 'Blue' },
      { variantId: 'v-grey', fabricId: 'velvet', producerFirmId: 'weaver', exactColor: 'Grey' },
      { variantId: 'l-white', fabricId: 'linen', producerFirmId: 'other', exactColor: 'White' },
    ],
    producerFabricPrices: [{ firmId: firm, fabricId: 'velvet', group: 'III' }],
  };
}
const listed = (model, group, query) => {
  const { listed: rows, restricted } = list_fabrics(model, product, group, query);
  return [rows.map((r) => [r.fabric.fabricId, r.swatches.map((v) => v.variantId)]), restricted];
};

describe('list_fabrics', () => {
  it.each([
    ['with catalog producers only their fabrics', world(), null, '', [[['velvet', ['v-blue', 'v-grey']]], false]],
    ['without any catalog every fabric, even one without colours', world({ catalogs: false }), null, '',
      [[['linen', ['l-white']], ['velvet', ['v-blue', 'v-grey']], ['wool', []]], false]],
    ['a colour search keeps the matching swatches', world(), null, ' GRE ', [[['velvet', ['v-grey']]], false]],
    ['a name search keeps every swatch', world(), null, 'velv', [[['velvet', ['v-blue', 'v-grey']]], false]],
    ['a name that matches without colours is listed with none', world({ catalogs: false }), null, 'wool',
      [[['wool', []]], false]],
    ['a group tab keeps its group only', world({ catalogs: false }), 'III', '', [[['velvet', ['v-blue', 'v-grey']]], false]],
    ['vimest keeps the model\'s variants', world({ vimest: true, variantIds: ['v-grey'] }), null, '',
      [[['velvet', ['v-grey']]], true]],
    ['vimest with no variant ids lists nothing', world({ vimest: true }), null, '', [[], true]],
  ])('%s', (_, model, group, query, expected) => {
    expect(listed(model, group, query)).toEqual(expected);
  });
});

describe('by_producer', () => {
  it('orders a page by producer name, then fabric name, unknown producers last', () => {
    const model = { firms: [{ firmId: 'a', name: 'Beta' }, { firmId: 'b', name: 'Alpha' }] };
    const entry = (name, producer) => ({ fabric: { name }, producer });
    const page = [entry('Zeta', 'a'), entry('Eta', null), entry('Mu', 'b'), entry('Alpha', 'a'), entry('Pi', 'gone')];
    expect(by_producer(model, page).map((r) => [r.producer_name, r.entry.fabric.name])).toEqual([
      ['Alpha', 'Mu'], ['Beta', 'Alpha'], ['Beta', 'Zeta'], [null, 'Eta'], [null, 'Pi'],
    ]);
  });
});
