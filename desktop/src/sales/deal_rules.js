// The money and form rules of a deal: amounts as whole cents inside, decimal
// texts with two decimals at the edges; the client form's checks with their
// messages; the deposit warning; the deal command's input built from the
// basket; and the model of an order's detail with its documents. Pure.
import { cents_of_product } from './decimal.js';

// The documents a deal can have, in the order the detail lists them.
export const DOC_TYPES = Object.freeze([
  { docType: 'contract', label: 'Contract' },
  { docType: 'offer', label: 'Offer' },
  { docType: 'internal-copy-invoice', label: 'Internal invoice copy' },
  { docType: 'real-invoice', label: 'Invoice' },
  { docType: 'supplier-request', label: 'Supplier request' },
].map(Object.freeze));

// A deposit under this share of the total is worth a warning.
export const DEPOSIT_WARNING_RATIO = 0.7;

export const DEAL_FORM_MESSAGES = Object.freeze({
  name: 'The client name is required.',
  address: 'The address is required.',
  email: 'A valid email is required.',
  deposit: 'The deposit must be a non-negative amount.',
  'deposit-over-total': 'The deposit cannot exceed the total.',
});

const MONEY_TEXT = /^\d+(\.\d{1,2})?$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// Cents of a number (halves up) or of a decimal text ("12,5" → 1250); null
// for a negative or non-finite number and for any other text.
export function parse_cents(value) {
  if (typeof value === 'number') return value < 0 ? null : cents_of_product(value);
  if (typeof value !== 'string') return null;
  const text = value.trim().replace(',', '.');
  if (!MONEY_TEXT.test(text)) return null;
  const [whole, fraction = ''] = text.split('.');
  return Number(whole) * 100 + Number(fraction.padEnd(2, '0'));
}

// "12.50" for 1250, "-1.50" for -150.
export function format_cents(cents) {
  if (cents < 0) return `-${format_cents(-cents)}`;
  const whole = Math.floor(cents / 100);
  return `${whole}.${String(cents % 100).padStart(2, '0')}`;
}

// The decimal text of a − b; null when either does not parse.
export function money_difference(a, b) {
  const x = parse_cents(a);
  const y = parse_cents(b);
  if (x === null || y === null) return null;
  return format_cents(x - y);
}

// The least deposit, in cents, that is free of the warning: the ratio of the
// total rounded up to a whole cent, in integers (0.7 × 10000 is 7000, not
// the 7000.000…1 of floating point).
function warning_threshold(total_cents) {
  const per_mille = Math.round(DEPOSIT_WARNING_RATIO * 1000);
  return Math.floor((total_cents * per_mille + 999) / 1000);
}

export function deposit_below_threshold(total, deposit) {
  const t = parse_cents(total);
  const d = parse_cents(deposit);
  if (t === null || d === null) return false;
  return d < warning_threshold(t);
}

const trimmed = (value) => (typeof value === 'string' ? value.trim() : value == null ? '' : String(value).trim());

// The form's error keys in the order of DEAL_FORM_MESSAGES, and whether the
// deposit of an otherwise valid form is under the warning share.
export function validate_deal_form(form, total) {
  const errors = [];
  if (!trimmed(form?.name)) errors.push('name');
  if (!trimmed(form?.address)) errors.push('address');
  if (!EMAIL.test(trimmed(form?.email))) errors.push('email');
  const deposit = parse_cents(form?.deposit);
  const total_cents = parse_cents(total);
  if (deposit === null) errors.push('deposit');
  else if (total_cents !== null && deposit > total_cents) errors.push('deposit-over-total');
  const depositBelowThreshold = errors.length === 0 && deposit_below_threshold(total, form?.deposit);
  return { errors, depositBelowThreshold };
}

// A line's quantity as the deal counts it: whole and at least 0.
function line_qty(line) {
  const qty = Math.round(Number(line?.qty));
  return Number.isFinite(qty) && qty > 0 ? qty : 0;
}

const unit_cents = (line) => parse_cents(line?.price) ?? 0;

export function basket_total_cents(lines) {
  let total = 0;
  for (const line of lines ?? []) total += unit_cents(line) * line_qty(line);
  return total;
}

const CLIENT_OPTIONAL = ['block', 'entrance', 'floor', 'apartment', 'gsm'];

// The create_deal input, its keys in the order the deal command documents.
export function build_deal_input(dealId, orderId, email, form, lines) {
  const deal_lines = (lines ?? []).map((line) => {
    const unit = unit_cents(line);
    const qty = line_qty(line);
    const variant = trimmed(line?.variant);
    const fabric = trimmed(line?.fabric);
    const entry = {
      productId: line?.productId,
      qty,
      unitPrice: format_cents(unit),
      discount: '0.00',
      lineTotal: format_cents(unit * qty),
      description: variant ? `${line?.name ?? ''} — ${line.variant}` : (line?.name ?? ''),
    };
    if (fabric) entry.fabric = fabric;
    return entry;
  });
  const subtotal = deal_lines.reduce((sum, line) => sum + parse_cents(line.lineTotal), 0);
  const client = { name: trimmed(form?.name), address: trimmed(form?.address) };
  for (const key of CLIENT_OPTIONAL) {
    const value = trimmed(form?.[key]);
    if (value) client[key] = value;
  }
  return {
    dealId,
    orderId,
    customerEmail: trimmed(email),
    currency: 'EUR',
    client,
    lines: deal_lines,
    deposit: format_cents(parse_cents(form?.deposit) ?? 0),
    subtotal: format_cents(subtotal),
    discountTotal: '0.00',
    total: format_cents(subtotal),
  };
}

// One entry per document type: the first document of the deal with that type.
export function documents_of_deal(dealId, documents) {
  return DOC_TYPES.map(({ docType }) => {
    const document = (documents ?? []).find((d) => d?.dealId === dealId && d?.docType === docType) ?? null;
    return { docType, issued: document !== null, document };
  });
}

const text_or_empty = (value) => (value === undefined || value === null ? '' : value);

// What the order detail shows of an order, its deal (or null) and the documents.
export function order_detail_model(order, deal, documents) {
  const head = {
    orderId: order?.orderId,
    status: order?.status,
    cancelReason: order?.cancelReason ?? null,
    customerEmail: order?.customerEmail,
    createdAt: order?.createdAt,
    updatedAt: order?.updatedAt,
    currency: order?.currency,
  };
  if (!deal) return { ...head, client: null, lines: [], totals: null, documents: null };
  const deposit = text_or_empty(deal.deposit);
  return {
    ...head,
    client: {
      name: text_or_empty(deal.clientName),
      address: text_or_empty(deal.clientAddress),
      gsm: text_or_empty(deal.clientGsm),
      email: deal.customerEmail || order?.customerEmail,
    },
    lines: (deal.lines ?? [])
      .filter((line) => trimmed(line?.description) !== '')
      .map((line) => ({
        description: line.description,
        qty: line.qty ?? 0,
        unitPrice: text_or_empty(line.unitPrice),
        discount: text_or_empty(line.discount),
        lineTotal: text_or_empty(line.lineTotal),
      })),
    totals: {
      subtotal: deal.subtotal,
      discountTotal: deal.discountTotal,
      total: deal.total,
      deposit: deal.deposit,
      remainder: deposit !== '' ? money_difference(deal.total, deal.deposit) : null,
    },
    documents: documents_of_deal(deal.dealId, documents),
  };
}
