// The arguments of a firm's price profile save, from the dialog's fields and
// the profile the dialog showed.

// Number field → the profile setting it edits, in the order they are sent.
export const PROFILE_NUMBERS = Object.freeze([
  ['transport', 'transportValue'],
  ['markup', 'markupPct'],
  ['vat', 'vatPct'],
  ['promo', 'promoPct'],
  ['doubling', 'doublingCount'],
]);

// The transport sources that a cleared drop-down has to undo; "perRow"
// reads the transport from each price row, as no source does.
const SOURCES_TO_CLEAR = new Set(['flat', 'percent']);
const CLEARED_SOURCE = 'perRow';

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

// A typed number: the number, '' for an empty field, undefined when the text
// reads as no number.
function typed_number(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return '';
  if (!DECIMAL.test(trimmed)) return undefined;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : undefined;
}

const has_value = (value) => value !== null && value !== undefined;

// fields: {source, transport, markup, vat, promo, doubling (texts), peg (boolean)};
// shown: the firm's profile row as the dialog showed it, or null. A setting
// that is sent only when given cannot be emptied, so a field the operator
// cleared while the profile had a value sends its neutral value: 0, the
// per-row transport, or false for the peg. A field empty before and after,
// or a text that reads as no number, is left out.
export function profile_arguments(firm_id, fields, shown) {
  const args = { firmId: firm_id };
  const source = String(fields?.source ?? '');
  if (source !== '') args.transportSource = source;
  else if (SOURCES_TO_CLEAR.has(shown?.transportSource)) args.transportSource = CLEARED_SOURCE;
  for (const [field, setting] of PROFILE_NUMBERS) {
    const value = typed_number(fields?.[field]);
    if (typeof value === 'number') args[setting] = value;
    else if (value === '' && has_value(shown?.[setting])) args[setting] = 0;
  }
  if (fields?.peg === true) args.bgnPeg = true;
  else if (shown?.bgnPeg === true) args.bgnPeg = false;
  return args;
}
