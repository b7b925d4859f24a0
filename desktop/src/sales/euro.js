// Amounts in euro. The lev is pegged at 1.95583 to the euro; other currencies
// have no fixed rate here and give no euro amount.
import { cents_of_product } from './decimal.js';

// The peg as a fraction: 1.95583 = 195583 / 100000.
const BGN_PEG_UNITS = 195583n;
const BGN_PEG_SCALE = 100000n;

const no_currency = (currency) => currency === undefined || currency === null || currency === '';

// The amount in euro: unchanged for "EUR" or no currency, divided by the peg
// and rounded to the cent (halves up, on the decimal value) for "BGN", null
// for any other currency or an amount that is no finite number.
export function to_euro(amount, currency) {
  if (typeof amount !== 'number' || !Number.isFinite(amount)) return null;
  if (currency === 'EUR' || no_currency(currency)) return amount;
  if (currency !== 'BGN') return null;
  return cents_of_product(amount, BGN_PEG_SCALE, BGN_PEG_UNITS) / 100;
}

// True for a line or price held in euro: "EUR" or no currency at all.
export function is_euro(currency) {
  return currency === 'EUR' || no_currency(currency);
}
