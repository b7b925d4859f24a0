// The report dialog of a damask import: title, meta line, the three
// numbers, the summary, and closed disclosures with the companies, the
// unmatched entries and the skipped ones. Every text of the import is
// inserted as text.
import { translate } from '../i18n.js';
import { is_price_list, report_numbers, report_title } from './damask_rules.js';
import { text_element } from './text_element.js';
import { show_without_blocking } from './dialog_backdrop.js';

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);

function stat(kind, n, label) {
  const box = text_element('div', `report-stat ${kind}`);
  box.append(text_element('strong', '', String(n)), text_element('span', '', translate(label)));
  return box;
}

function table(headers, rows) {
  const t = text_element('table', 'table');
  if (headers.length) {
    const head = text_element('tr');
    for (const header of headers) head.append(text_element('th', '', translate(header)));
    const thead = text_element('thead');
    thead.append(head);
    t.append(thead);
  }
  const body = text_element('tbody');
  for (const cells of rows) {
    const tr = text_element('tr');
    for (const cell of cells) tr.append(text_element('td', '', cell == null ? '' : String(cell)));
    body.append(tr);
  }
  t.append(body);
  return t;
}

// A closed disclosure with its title, its count and its content.
function disclosure(title, count, content) {
  const details = text_element('details', 'report-part');
  const summary = text_element('summary');
  summary.append(text_element('span', '', title), ' ', text_element('span', 'count mono', String(count)));
  details.append(summary, content);
  return details;
}

const euro_cents = (value) => {
  const n = Number(value);
  return value != null && value !== '' && Number.isFinite(n) ? `€${n.toFixed(2)}` : '—';
};
const list_text = (value) => (Array.isArray(value) ? value.join(', ') : value);

function company_parts(row) {
  return list(row.companies).flatMap((company) => {
    const name = company?.name || company?.slug || '';
    if (is_price_list(row)) {
      return [disclosure(name, company?.priced ?? 0, table([], [
        [translate('prices set'), company?.priced ?? 0],
        [translate('price groups'), list_text(company?.groups)],
      ]))];
    }
    const assigned = list(company?.assigned);
    if (!assigned.length) return [];
    return [disclosure(translate('{company} — fabrics assigned', { company: name }), assigned.length,
      table(['Fabric', 'Group', 'Price'], assigned.map((fabric) => [
        fabric?.name ?? '', fabric?.priceGroup || '—', euro_cents(fabric?.priceEur),
      ])))];
  });
}

function meta_line(row) {
  const started = row.startedAt ? new Date(row.startedAt) : new Date();
  const files = list(row.files).map((file) => file?.fileName ?? '').join(', ');
  return [started.toLocaleString(), files, String(row.importId ?? '').slice(0, 8)].filter(Boolean).join(' · ');
}

function summary_text(row, model, failed) {
  if (failed) return row.reason || translate('the import was rejected');
  if (!is_price_list(row)) return '';
  const price_import = list(model?.priceImports).find((entry) => entry.importId === row.importId);
  return list(price_import?.report?.warnings).join('\n');
}

// Fills the report dialog for the import row and opens it without blocking
// the page. `watch` is the fabric collection import the page follows: only
// its preview offers Apply and Cancel.
export function fill_import_report(row, model, watch) {
  const price_list = is_price_list(row);
  const preview = row.status === 'staged';
  const failed = row.status === 'rejected';
  const numbers = report_numbers(row);

  $('damask-group-report-title').textContent = translate(report_title(row));
  $('damask-group-report-meta').textContent = meta_line(row);
  const stats = [stat('ok', numbers.assigned, price_list ? 'price rows applied' : 'fabrics assigned')];
  if (numbers.unmatched > 0) stats.push(stat('warn', numbers.unmatched, 'unmatched'));
  if (numbers.skipped > 0) stats.push(stat('warn', numbers.skipped, price_list ? 'Skipped rows' : 'companies not in the system'));
  $('damask-group-report-stats').replaceChildren(...stats);
  $('damask-group-report-summary').textContent = summary_text(row, model, failed);
  $('damask-group-report-actions').hidden = !(preview && watch?.importId === row.importId);

  const details = [];
  if (!failed) {
    details.push(...company_parts(row));
    if (numbers.unmatched > 0) {
      const rows = list(row.unmatched).map((entry) => (price_list
        ? [entry?.model, entry?.reason]
        : [entry?.firmSlug, entry?.name, entry?.group]));
      details.push(disclosure(translate('Not matched — not changed'), numbers.unmatched,
        table(price_list ? ['Model', 'Reason'] : ['Company', 'Fabric', 'Group'], rows)));
    }
    if (numbers.skipped > 0) {
      const lines = text_element('ul', 'report-lines');
      for (const entry of list(row.skipped)) {
        const who = price_list ? translate('Skipped rows') : String(entry?.producer ?? '');
        lines.append(text_element('li', '', `${who} × ${entry?.fabrics ?? 0}`));
      }
      details.push(disclosure(translate(price_list ? 'Skipped rows' : 'Companies not in the system'), numbers.skipped, lines));
    }
  }
  $('damask-group-report-details').replaceChildren(...details);

  const dialog = $('damask-group-report-dialog');
  show_without_blocking(dialog);
  dialog.focus();
}

// Replaces the open report's title.
export function set_report_title(text) {
  $('damask-group-report-title').textContent = text;
}
