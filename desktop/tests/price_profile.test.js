// @vitest-environment node
// The arguments of a firm's price profile save: what is sent, what is left
// out, and how a cleared field undoes the profile's setting.
import { describe, expect, it } from 'vitest';
import { profile_arguments } from '../src/warehouse/price_profile.js';

const FIRM = '5b3f2d1e-7c2a-4e8b-9f00-1a2b3c4d5e6f';
const EMPTY = { source: '', transport: '', markup: '', vat: '', promo: '', doubling: '', peg: false };
const FULL = {
  firmId: FIRM, transportSource: 'flat', transportValue: 40, markupPct: 35, vatPct: 20, promoPct: 10,
  doublingCount: 1, transportDoubling: 2, bgnPeg: true,
};
const NULLS = {
  firmId: FIRM, transportSource: null, transportValue: null, markupPct: null, vatPct: null, promoPct: null,
  doublingCount: null, transportDoubling: null, bgnPeg: null,
};

describe('profile_arguments', () => {
  it.each([
    ['markup alone', { markup: '35' }, null, { firmId: FIRM, markupPct: 35 }],
    ['every field', {
      source: 'percent', transport: ' 12.5 ', markup: '35', vat: '20', promo: '0', doubling: '2', peg: true,
    }, null, {
      firmId: FIRM, transportSource: 'percent', transportValue: 12.5, markupPct: 35, vatPct: 20, promoPct: 0,
      doublingCount: 2, bgnPeg: true,
    }],
    ['a text that reads as no number is left out', { markup: 'abc', vat: '20%', promo: '1e1' }, null,
      { firmId: FIRM, promoPct: 10 }],
    ['nothing filled, no profile', {}, null, { firmId: FIRM }],
    ['nothing filled, a profile of nulls', {}, NULLS, { firmId: FIRM }],
    ['values out of range go to the command as typed', { vat: '150', doubling: '7' }, null,
      { firmId: FIRM, vatPct: 150, doublingCount: 7 }],
  ])('%s', (_, fields, shown, args) => {
    expect(profile_arguments(FIRM, { ...EMPTY, ...fields }, shown)).toEqual(args);
  });

  it.each([
    ['the unticked peg sends false', { ...FULL, transportSource: null, transportValue: null, markupPct: null,
      vatPct: null, promoPct: null, doublingCount: null }, {}, { firmId: FIRM, bgnPeg: false }],
    ['an emptied number sends 0', { ...NULLS, markupPct: 35 }, {}, { firmId: FIRM, markupPct: 0 }],
    ['"flat" cleared sends perRow', { ...NULLS, transportSource: 'flat' }, {}, { firmId: FIRM, transportSource: 'perRow' }],
    ['"percent" cleared sends perRow', { ...NULLS, transportSource: 'percent' }, {},
      { firmId: FIRM, transportSource: 'perRow' }],
    ['"perRow" cleared changes nothing', { ...NULLS, transportSource: 'perRow' }, {}, { firmId: FIRM }],
    ['a whole profile cleared', FULL, {}, {
      firmId: FIRM, transportSource: 'perRow', transportValue: 0, markupPct: 0, vatPct: 0, promoPct: 0,
      doublingCount: 0, bgnPeg: false,
    }],
    ['kept values are sent as shown', FULL, {
      source: 'flat', transport: '40', markup: '35', vat: '20', promo: '10', doubling: '1', peg: true,
    }, {
      firmId: FIRM, transportSource: 'flat', transportValue: 40, markupPct: 35, vatPct: 20, promoPct: 10,
      doublingCount: 1, bgnPeg: true,
    }],
  ])('clearing: %s', (_, shown, fields, args) => {
    expect(profile_arguments(FIRM, { ...EMPTY, ...fields }, shown)).toEqual(args);
  });

  it('never sends transportDoubling', () => {
    expect(profile_arguments(FIRM, EMPTY, FULL)).not.toHaveProperty('transportDoubling');
  });
});
