import { describe, expect, it } from 'vitest';
import { merge_price_profile, retail_price_eur } from '../src/warehouse/retail_price.js';

describe('retail_price_eur', () => {
  it.each([
    ['fixed transport, markup and VAT', { price: 100 },
      { transportMode: 'fixed', transportValue: 10, markupPct: 20, vatPct: 20 }, 161.98],
    ['promotion, surcharge, percent transport', { price: 100, surchargePct: 10 },
      { transportMode: 'percent', transportValue: 5, markupPct: 0, vatPct: 20, promoPct: 10 }, 127.56],
    ['a promotional price ignores the promotion percentage', { price: 100, promoPrice: 80 },
      { promoPct: 10, vatPct: 20 }, 98.17],
    ['no profile at all', { price: 250 }, undefined, 255.65],
    ['prices as decimal texts', { price: '250.00', surchargePct: '' }, null, 255.65],
    ['a transport text 25.00 counts as 25', { price: 100 }, { transportMode: 'fixed', transportValue: '25.00' }, 127.82],
    ['an empty transport text adds nothing', { price: 100 }, { transportMode: 'fixed', transportValue: '' }, 102.26],
    ['a transport of 0 adds nothing in percent mode', { price: 100 }, { transportMode: 'percent', transportValue: 0 }, 102.26],
    ['an unreadable markup counts as not given', { price: 100 }, { markupPct: 'a lot', vatPct: 20 }, 122.71],
    ['an unreadable promotional price leaves the price and its promotion', { price: 100, promoPrice: 'n/a' },
      { promoPct: 10 }, 92.03],
    ['no price and no promotional price', {}, { vatPct: 20 }, 0],
    ['a price of 0', { price: 0 }, null, 0],
    ['a negative price', { price: -5 }, null, 0],
    ['a promotional price of 0 is not replaced by the price', { price: 100, promoPrice: 0 }, null, 0],
    ['an unreadable price', { price: 'call us' }, null, 0],
    ['no row', undefined, { vatPct: 20 }, 0],
  ])('%s', (_, row, profile, euro) => {
    expect(retail_price_eur(row, profile)).toBe(euro);
  });
});

describe('merge_price_profile', () => {
  const config = { transportMode: 'fixed', transportValue: 10, markupPct: 20, vatPct: 20, promoPct: 5 };

  it.each([
    ['the product wins where it has a value', { markupPct: 30, transportMode: 'percent', vatPct: 9 },
      { transportMode: 'percent', transportValue: 10, markupPct: 30, vatPct: 20, promoPct: 5 }],
    ['a null on the product takes the configuration', { markupPct: null, promoPct: 0 },
      { transportMode: 'fixed', transportValue: 10, markupPct: 20, vatPct: 20, promoPct: 0 }],
    ['no product', undefined, config],
  ])('%s', (_, product, profile) => {
    expect(merge_price_profile(product, config)).toEqual(profile);
  });

  it('prices with the product\'s own markup over the configuration\'s', () => {
    // d = 200, markup 30 % = 60, VAT 20 % of 260 = 52: 312.00 lv.
    expect(retail_price_eur({ price: 100 }, merge_price_profile({ markupPct: 30 }, { markupPct: 20, vatPct: 20 })))
      .toBe(159.52);
  });

  it('gives nulls without a configuration, the VAT rate never from the product', () => {
    expect(merge_price_profile({ markupPct: 30, vatPct: 20 }, null)).toEqual({
      transportMode: null, transportValue: null, markupPct: 30, vatPct: null, promoPct: null,
    });
  });
});
