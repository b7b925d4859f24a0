// The rules of the damask import page that need no page: the producers'
// import templates and how a company's value finds one, the numbers of an
// import report and the labels of the import history.

// The templates in matching order, each with the hint shown above the price
// list drop zone and the one above the fabric collection drop zone; the
// hints name the producer's usual file and are shown as written.
export const IMPORT_TEMPLATES = Object.freeze({
  hendrak: Object.freeze({
    priceList: 'HENDRAK transport.xlsx — wide-format price list, one price column per group',
    fabrics: 'Hendrak Fabric collection 2026.xlsx — fabric → price group assignment',
  }),
  ladravin: Object.freeze({
    priceList: 'DRAVIN … EXW.xlsx — tab «Price list»: one row per bed size, a column per fabric group',
    fabrics: 'DRAVIN … EXW.xlsx — tab «Fabric group»: one fabric group per column',
  }),
  pelmor: Object.freeze({
    priceList: 'PELMOR-NEW-produkcja.xlsx — product prices and fabric groups',
    fabrics: 'PELMOR-NEW-produkcja.xlsx — tab «GRUP FABRIK»',
  }),
  zelt: Object.freeze({
    priceList: 'ЗЕЛТ Ценова НОВ.xlsx — sofa and bed prices; mattress sheets require separate pricing',
    fabrics: 'Zelt - Fabrics splitter (1).docx',
  }),
  kestrin: Object.freeze({
    priceList: 'KESTRIN(vimest) - 2026, EUR - Price List.xlsx — configure the company pricing profile first',
    fabrics: 'Vimest=Kestrin Fabric Splitter (1).pdf',
  }),
});

// Other names under which the producers appear (normalised) → template key.
export const TEMPLATE_ALIASES = Object.freeze({
  pelmorproducts: 'pelmor',
  pelmormeble: 'pelmor',
  zeltfurniture: 'zelt',
  kestrinvimest: 'kestrin',
  vimest: 'kestrin',
  vimestfabrics: 'kestrin',
});

const normalised = (text) => String(text ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '');

// The template of a company's value (its slug or name): by alias, by the
// key itself, else by the first key the value begins with; null for none.
export function template_key_of(value) {
  const name = normalised(value);
  if (!name) return null;
  const keys = Object.keys(IMPORT_TEMPLATES);
  const alias = Object.hasOwn(TEMPLATE_ALIASES, name) ? TEMPLATE_ALIASES[name] : undefined;
  if (alias !== undefined && keys.includes(alias)) return alias;
  const exact = keys.find((key) => normalised(key) === name);
  if (exact) return exact;
  return keys.find((key) => name.startsWith(key)) ?? null;
}

const list = (value) => (Array.isArray(value) ? value : []);
const count = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

// Whether an import row is the outcome of a price list rather than of a
// fabric collection.
export const is_price_list = (row) => row?.kind === 'priceList';

// The three numbers of an import report: assigned (or priced), unmatched and
// skipped. A price list's skipped entry counts its rows; a fabric
// collection's skipped list counts producers.
export function report_numbers(row) {
  const companies = list(row?.companies);
  const assigned = row?.assignedTotal != null
    ? count(row.assignedTotal)
    : companies.reduce((sum, company) => sum + list(company?.assigned).length, 0);
  const unmatched = row?.unmatchedTotal != null ? count(row.unmatchedTotal) : list(row?.unmatched).length;
  const skipped = is_price_list(row)
    ? list(row?.skipped).reduce((sum, entry) => sum + count(entry?.fabrics), 0)
    : list(row?.skipped).length;
  return { assigned, unmatched, skipped };
}

// The translation key of an import's state in the history.
export function history_status(status) {
  if (status === 'completed') return 'Done';
  if (status === 'rejected') return 'import rejected';
  return 'Preview';
}

// The translation key of an import report's title.
export function report_title(row) {
  const failed = row?.status === 'rejected';
  if (is_price_list(row)) return failed ? 'Price list import failed' : 'Price list import finished';
  if (row?.status === 'staged') return 'Import preview — nothing changed yet';
  return failed ? 'Fabric group import failed' : 'Fabric group import finished';
}

// A command's error text as the damask page shows it, without a leading "Error: ".
export function without_error_prefix(text) {
  return String(text ?? '').replace(/^Error: /, '');
}
