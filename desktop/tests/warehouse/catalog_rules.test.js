import { describe, expect, it } from 'vitest';
import {
  add_fabric_record, catalog_lists, catalog_slug, check_add_fabric, company_data_blank, existing_fabric_id,
  fabric_companies, fabric_input, fabric_node, variant_input,
} from '../../src/warehouse/products/add_fabric_rules.js';
import {
  fabric_lookup, format_fabric_price, item_details, price_flow_answer, price_flow_preset, subtree_slugs,
} from '../../src/warehouse/company_catalog_rules.js';
import { catalog_copies, catalog_envelope } from '../../src/warehouse/catalog_copies.js';

const catalog = {
  firmId: 'f1', templateVersion: 2, seq: 7, company: { slug: 'tex', name: 'Текстил' },
  nodes: [
    { slug: 'coll', type: 'collection', name: 'Колекция' },
    {
      slug: 'velour', parentSlug: 'coll', type: 'item', name: 'Velour',
      data: { name: 'Velour', url: 'u', slug: 's', id: 1, collection_path: 'p', width: 140, is_new: true, composition: '100% PES', colors: [{}, {}], extra: { a: 1 } },
    },
  ],
};

describe('add fabric', () => {
  it('offers the companies by name', () => {
    expect(fabric_companies({ companyCatalogs: [catalog, { firmId: 'f0', company: { name: 'Акант' } }] }))
      .toEqual([{ value: 'f0', label: 'Акант' }, { value: 'f1', label: 'Текстил' }]);
  });

  it('blanks the first item\'s data: numbers 0, booleans false, texts empty, ids and other values out', () => {
    expect(company_data_blank(catalog)).toEqual({ width: 0, is_new: false, composition: '' });
    expect(company_data_blank({ nodes: [] })).toEqual({});
  });

  const companies = [{ value: 'f1', label: 'Текстил' }];
  const answer = (record, name = ' Велур Пясък ') => ({ name, record: { ...add_fabric_record(), firmId: 'f1', ...record } });

  it.each([
    ['no name', answer({}, ' '), 'name is required'],
    ['no company', answer({ firmId: '' }), 'add fabric: pick a company'],
    ['a long description', answer({ description: 'а'.repeat(2001) }), 'add fabric: the description is too long'],
    ['25 images', answer({ images: Array.from({ length: 25 }, (_, i) => `${i}.png`) }), 'add fabric: at most 24 images'],
    ['a price of 100001', answer({ priceEur: '100001' }), 'add fabric: the price must be a number between 0 and 100000'],
    ['a variant code of 65', answer({ variants: [{ exactColor: 'Сиво', code: 'x'.repeat(65), images: [] }] }), 'add fabric: a variant needs a colour name (≤200) — code ≤64, ≤24 images'],
  ])('refuses %s', (_, given, error) => {
    expect(check_add_fabric(given, companies)).toEqual({ error });
  });

  it('trims, reads the price with a comma, drops empty images and colourless variants', () => {
    const fabric = check_add_fabric(answer({
      priceEur: ' 12,50 ', images: [' a.png ', ''], priceGroup: 'II',
      variants: [{ exactColor: ' Сиво ', code: '', images: ['', 'g.png'] }, { exactColor: null, code: 'X', images: [] }],
      companyData: { width: 140, composition: '' },
    }), companies);
    expect(fabric).toEqual({
      name: 'Велур Пясък', firmId: 'f1', description: '', images: ['a.png'], priceGroup: 'II', priceEur: 12.5,
      variants: [{ exactColor: 'Сиво', code: '', images: ['g.png'] }], companyData: { width: 140, composition: '' },
    });
    expect(fabric_input('id1', fabric)).toEqual({ fabricId: 'id1', name: 'Велур Пясък', images: ['a.png'], priceGroup: 'II', priceEur: 12.5 });
    expect(variant_input('v1', 'id1', fabric.variants[0])).toEqual({ variantId: 'v1', fabricId: 'id1', exactColor: 'Сиво', images: ['g.png'] });
    const node = fabric_node(catalog, fabric);
    expect(node).toEqual({
      slug: 'велур-пясък', parentSlug: null, type: 'item', name: 'Велур Пясък',
      data: { name: 'Велур Пясък', width: 140, variants: [{ name: 'Сиво', image: 'g.png' }] },
      assets: { tileImage: 'a.png' },
    });
  });

  it('names the gallery entries as the catalog display says', () => {
    const shown = { ...catalog, display: { galleryField: 'colors', galleryImage: 'thumb', galleryFull: 'full' } };
    const node = fabric_node(shown, { name: 'N', images: [], companyData: {}, variants: [{ exactColor: 'Сиво', code: 'S1', images: ['t.png'] }] });
    expect(node.data.colors).toEqual([{ name: 'Сиво', code: 'S1', thumb: 't.png', full: 't.png' }]);
    expect(node.assets).toBeUndefined();
  });

  it.each([
    ['punctuation only', '!!!', [], 'fabric'],
    ['taken twice', '!!!', [{ slug: 'fabric' }, { slug: 'fabric-2' }], 'fabric-3'],
    ['taken once', '???', [{ slug: 'fabric' }], 'fabric-2'],
    ['Cyrillic kept, runs of others joined', 'Велур  (Пясък)/2', [], 'велур-пясък-2'],
    ['dots and underscores kept', 'Lino_2.0', [], 'lino_2.0'],
  ])('slug: %s', (_, name, nodes, slug) => {
    expect(catalog_slug(name, nodes)).toBe(slug);
  });

  it('finds an existing fabric of the producer by name and a listed item by name', () => {
    const model = {
      fabrics: [{ fabricId: 'a', name: 'ВЕЛУР' }, { fabricId: 'b', name: 'Велур' }],
      fabricVariants: [{ fabricId: 'a', producerFirmId: 'f2' }, { fabricId: 'b' }, { fabricId: 'b', producerFirmId: 'f1' }],
    };
    expect(existing_fabric_id(model, ' велур ', 'f1')).toBe('b');
    expect(existing_fabric_id(model, 'велур', 'f3')).toBeUndefined();
    expect(catalog_lists(catalog, ' VELOUR ')).toBe(true);
    expect(catalog_lists(catalog, 'Колекция')).toBe(false);
  });
});

describe('fabrics page rules', () => {
  it.each([
    ['bg', 12.5, 12.5, '12,5 €'],
    ['en', 12.5, 12.5, '12.5 €'],
    ['bg', 1234.567, 1234.567, '1234,57 €'],
    ['en', 120, 150, '120 €–150 €'],
    ['bg', null, null, '—'],
  ])('price in %s: %s–%s', (language, min, max, text) => {
    expect(format_fabric_price(min, max, language)).toBe(text);
  });

  it('looks fabrics up by producer and name; a priced one wins a tie, then the smaller id', () => {
    const model = {
      fabrics: [{ fabricId: 'z', name: 'Лен' }, { fabricId: 'y', name: 'лен ' }, { fabricId: 'c', name: 'Памук' }, { fabricId: 'b', name: 'Памук' }],
      fabricVariants: ['z', 'y', 'c', 'b'].map((fabricId) => ({ fabricId, producerFirmId: 'f1' })),
      producerFabricPrices: [{ firmId: 'f9', fabricId: 'z' }],
    };
    expect(Object.fromEntries(fabric_lookup(model))).toEqual({ 'f1|лен': 'z', 'f1|памук': 'b' });
  });

  it('collects a subtree through parent links, a cycle visited once', () => {
    const nodes = [
      { slug: 'a' }, { slug: 'b', parentSlug: 'a' }, { slug: 'c', parentSlug: 'b' }, { slug: 'a', parentSlug: 'c' }, { slug: 'd' },
    ];
    expect([...subtree_slugs(nodes, 'a')]).toEqual(['a', 'b', 'c']);
  });

  it('counts details from the gallery hint, else "colors"', () => {
    const node = catalog.nodes[1];
    expect(item_details(node, undefined)).toEqual({ colors: 2, pdf: false, isNew: true });
    expect(item_details({ ...node, assets: { techSheetPdf: 'x.pdf' } }, { galleryField: 'variants' })).toEqual({ colors: 0, pdf: true, isNew: true });
  });

  it.each([
    ['a producer row', { group: 'II', priceEur: 99 }, { group: 'III', minPrice: 99, maxPrice: 99 }, { group: 'II', price: '99', single: 99, range: false }],
    ['a row without a price, a single model price', { group: '' }, { group: 'II', minPrice: 80, maxPrice: 80 }, { group: '', price: '80', single: 80, range: false }],
    ['no row, a range', null, { group: 'IV', minPrice: 120, maxPrice: 150 }, { group: 'IV', price: '', single: null, range: true }],
    ['no row, an odd group', null, { group: 'group A', minPrice: null, maxPrice: null }, { group: '', price: '', single: null, range: false }],
  ])('preset: %s', (_, row, info, preset) => {
    expect(price_flow_preset(row, info)).toEqual(preset);
  });

  it.each([
    ['12,50', { group: 'II', priceEur: 12.5 }],
    ['', { group: 'II', priceEur: undefined }],
    ['100001', { error: 'the price must be a number between 0 and 100000' }],
    ['-1', { error: 'the price must be a number between 0 and 100000' }],
    ['12,5,0', { error: 'the price must be a number between 0 and 100000' }],
  ])('price text %j', (text, answer) => {
    expect(price_flow_answer({ priceGroup: ' II ', priceEur: text })).toEqual(answer);
  });
});

describe('catalog copies', () => {
  const row = (seq, names) => ({ ...catalog, seq, nodes: names.map((slug) => ({ slug, type: 'item', name: slug })) });

  it('leaves out a display the row has none of', () => {
    expect('display' in catalog_envelope(row(1, ['a']))).toBe(false);
    expect(catalog_envelope({ ...row(1, ['a']), display: { galleryField: 'colors' } }).display).toEqual({ galleryField: 'colors' });
  });

  function publish(copies, base, drop, id, model_row) {
    const next = { ...base, nodes: base.nodes.filter((n) => n.slug !== drop) };
    copies.published(next, id, model_row);
    return next;
  }

  it('builds a second change on the first while its fact is pending', () => {
    const states = new Map();
    const copies = catalog_copies((id) => states.get(id));
    const model_row = row(7, ['a', 'b', 'c']);
    publish(copies, copies.base(model_row), 'a', 'cmd1', model_row);
    const second = publish(copies, copies.base(model_row), 'b', 'cmd2', model_row);
    expect(second.nodes.map((n) => n.slug)).toEqual(['c']);
    expect(copies.base(model_row).nodes.map((n) => n.slug)).toEqual(['c']);
  });

  it('drops the copy when its command is rejected or discarded', () => {
    for (const state of ['rejected', 'discarded']) {
      const copies = catalog_copies(() => undefined);
      const model_row = row(7, ['a', 'b']);
      publish(copies, copies.base(model_row), 'a', 'cmd1', model_row);
      expect(copies.on_state({ id: 'other', state })).toBeUndefined();
      expect(copies.on_state({ id: 'cmd1', state, reason: 'no' })).toBe('f1');
      expect(copies.base(model_row).nodes.map((n) => n.slug)).toEqual(['a', 'b']);
    }
  });

  it('keeps the copy on "applied" until the firm\'s newer row arrives', () => {
    const copies = catalog_copies(() => undefined);
    const model_row = row(7, ['a', 'b']);
    publish(copies, copies.base(model_row), 'a', 'cmd1', model_row);
    copies.on_rows([model_row]);
    expect(copies.has('f1')).toBe(true);
    copies.on_state({ id: 'cmd1', state: 'applied' });
    copies.on_rows([model_row]);
    expect(copies.has('f1')).toBe(true);
    copies.on_rows([row(8, ['b'])]);
    expect(copies.has('f1')).toBe(false);
  });

  it('a newer row before "applied" keeps the copy; the command\'s state read later releases it', () => {
    const states = new Map();
    const copies = catalog_copies((id) => states.get(id));
    const model_row = row(7, ['a', 'b']);
    publish(copies, copies.base(model_row), 'a', 'cmd1', model_row);
    copies.on_rows([row(8, ['a', 'b', 'x'])]);
    expect(copies.has('f1')).toBe(true);
    states.set('cmd1', 'applied');
    copies.on_rows([row(9, ['b'])]);
    expect(copies.has('f1')).toBe(false);
  });
});
