import { describe, expect, it } from 'vitest';
import { elementDims, glbPathFor, ownElementKeys, viewer_size } from '../../src/sales/viewer/configurator.js';

const FOLDER = 'seed-data/Companies final product/hendrak/data/models/';

describe('glbPathFor', () => {
  it.each([
    ['the family keeps its case, the element is upper-cased', 'Bravo', 'x2l', `${FOLDER}Bravo/glb/HENDRAK_Bravo_X2L.glb`],
    ['characters outside the allowed sets are dropped', 'Br-avo 2', 'X/2-L', `${FOLDER}Bravo2/glb/HENDRAK_Bravo2_X2-L.glb`],
    ['"base" has no file', 'Bravo', 'base', null],
    ['"BASE" is an element like any other', 'Bravo', 'BASE', `${FOLDER}Bravo/glb/HENDRAK_Bravo_BASE.glb`],
    ['an empty family', '', 'X2L', null],
    ['a family of only removed characters', '--', 'X2L', null],
    ['an empty element', 'Bravo', '', null],
    ['an element of only removed characters', 'Bravo', '/ ', null],
  ])('%s', (_, family, element, path) => {
    expect(glbPathFor(family, element)).toBe(path);
  });
});

describe('elementDims', () => {
  it('maps every code after the first word of "Елемент " labels whose value starts with a digit', () => {
    const dims = elementDims([
      { label: 'Елемент ъгъл AL LA', value: '95×95×80' },
      { label: 'Елемент прав X2L', value: '160×95×80' },
      { label: 'Елемент прав X3L', value: 'по заявка' },
      { label: 'Елементи X9', value: '1×1×1' },
      { label: 'Размери (Ш×Д×В)', value: '300×95×80' },
      { label: 'Елемент нов x2l', value: '170×95×80' },
    ]);
    expect([...dims]).toEqual([
      ['al', '95×95×80'], ['la', '95×95×80'], ['x2l', '170×95×80'],
    ]);
  });

  it('gives an empty map without specifications', () => {
    expect(elementDims(undefined).size).toBe(0);
    expect(elementDims([{ label: 'Елемент ', value: '1' }]).size).toBe(0);
  });
});

describe('ownElementKeys', () => {
  const elements = ['AL', 'LA', 'X2L', 'X3R'];
  it.each([
    ['two codes joined by "/"', 'Bravo Lux X2L/X3R', 'Bravo', ['X2L', 'X3R']],
    ['"/" with blanks around it', 'Bravo X2L / X3R', 'Bravo', ['X2L', 'X3R']],
    ['a lower-case element finds the upper-case one', 'Bravo x2l al', 'Bravo', ['X2L', 'AL']],
    ['repeats are kept in the name\'s order', 'Bravo X2L AL X2L', 'Bravo', ['X2L', 'AL', 'X2L']],
    ['unknown codes are dropped', 'Bravo Q1 / X3R / ZZ', 'Bravo', ['X3R']],
    ['a name that is only the family', 'Bravo', 'Bravo', []],
  ])('%s', (_, name, family, keys) => {
    expect(ownElementKeys(name, family, elements)).toEqual(keys);
  });
});

describe('viewer_size', () => {
  it.each([
    [1000, 1000, 620],
    [300, 300, 280],
    [0, 480, 298],
  ])('a container %i wide draws %i × %i', (width, w, h) => {
    expect(viewer_size(width)).toEqual({ width: w, height: h });
  });
});
