// Exact decimal arithmetic for money: a JavaScript number is read as the
// decimal it prints as (0.575 is 575/1000, not the binary value just below),
// so that "halves up" rounds what the operator sees.

// The number as an exact fraction {units, scale}: value = units / 10^scale;
// null for anything that is not a finite number.
export function decimal_of(value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  const [mantissa, exponent = '0'] = String(value).toLowerCase().split('e');
  const negative = mantissa.startsWith('-');
  const [whole, fraction = ''] = mantissa.replace('-', '').split('.');
  let units = BigInt(whole + fraction);
  let scale = fraction.length - Number(exponent);
  if (scale < 0) {
    units *= 10n ** BigInt(-scale);
    scale = 0;
  }
  return { units: negative ? -units : units, scale };
}

// numerator / denominator (denominator above 0) rounded to a whole number,
// halves away from zero.
export function divide_half_up(numerator, denominator) {
  const negative = numerator < 0n;
  const magnitude = negative ? -numerator : numerator;
  const rounded = (magnitude * 2n + denominator) / (denominator * 2n);
  return negative ? -rounded : rounded;
}

// value × factor_units / factor_divisor in whole cents, halves up; null when
// the value is not a finite number.
export function cents_of_product(value, factor_units = 1n, factor_divisor = 1n) {
  const d = decimal_of(value);
  if (!d) return null;
  const cents = divide_half_up(d.units * factor_units * 100n, factor_divisor * 10n ** BigInt(d.scale));
  return Number(cents);
}
