// The overview pane of the damask page: per producer firm, which fabrics the
// system can price. Three cards: the catalogue's health, the availability
// matrix of price groups by firm, and each firm's price-group ladder, whose
// open group lists its fabrics with a way to correct one fabric's group and
// price.
import { translate } from '../i18n.js';
import { run_warehouse_command } from './page_utils.js';
import { fabric_price_ranges } from './fabric_prices.js';
import { producerFabricPriceFlow } from './company_catalogs.js';
import { NO_GROUP, damask_overview, format_price_range, group_fabrics } from './damask_overview_rules.js';
import { catalog_health } from './damask_health.js';
import { text_element } from './text_element.js';

// The group's row header, in Bulgarian in both languages.
const GROUP_WORD = 'Група';

const state = {
  // The open ladder row: firm id, "::" and the group label.
  expanded: null,
};

const list = (value) => (Array.isArray(value) ? value : []);

function card(title, ...content) {
  const section = text_element('section', 'settings-card');
  const body = text_element('div', 'settings-card-body');
  body.append(...content);
  section.append(text_element('h3', '', translate(title)), body);
  return section;
}

const group_header = (label) => (label === NO_GROUP ? NO_GROUP : `${GROUP_WORD} ${label}`);

function health_card(overview, firm_name, fabric_name) {
  const issues = text_element('ul', 'overview-issues');
  issues.append(...catalog_health(overview, firm_name, fabric_name).map((line) => text_element('li', '', line)));
  return card('Catalog health', issues);
}

function matrix_card(overview, firm_name) {
  if (!overview.firms.length) return card('Availability matrix', text_element('p', 'muted', translate('nothing imported yet')));
  const table = text_element('table', 'table overview-matrix');
  const head = text_element('tr');
  head.append(text_element('th', '', translate('Group')), ...overview.firms.map((id) => text_element('th', '', firm_name(id))));
  const thead = text_element('thead');
  thead.append(head);
  const body = text_element('tbody');
  for (const label of overview.labels) {
    const row = text_element('tr');
    row.append(text_element('th', '', group_header(label)));
    for (const firm_id of overview.firms) {
      const n = overview.counts.get(firm_id)?.get(label) ?? 0;
      row.append(n ? text_element('td', 'mono', String(n)) : text_element('td', 'muted mono', '—'));
    }
    body.append(row);
  }
  table.append(thead, body);
  return card('Availability matrix', table);
}

function ladder_tables(model, ranges, overview, firm_name, fabric_name, redraw) {
  return overview.firms.map((firm_id) => {
    const table = text_element('table', 'table ladder');
    const head = text_element('tr');
    for (const title of ['Group', 'Fabrics', 'price range']) head.append(text_element('th', '', translate(title)));
    const thead = text_element('thead');
    thead.append(head);
    const body = text_element('tbody');
    for (const group of overview.ladders.get(firm_id)) {
      const key = `${firm_id}::${group.label}`;
      const open = state.expanded === key;
      const row = text_element('tr', 'ladder-group-row');
      row.tabIndex = 0;
      row.setAttribute('role', 'button');
      row.setAttribute('aria-expanded', String(open));
      row.title = translate('Show the fabrics in this group');
      row.dataset.ladderKey = key;
      row.append(text_element('td', '', group_header(group.label)), text_element('td', '', String(group.count)),
        text_element('td', 'mono', format_price_range(group.min, group.max)));
      const toggle = () => {
        state.expanded = state.expanded === key ? null : key;
        redraw(key);
      };
      row.addEventListener('click', toggle);
      row.addEventListener('keydown', (event) => {
        if (event.target !== row || (event.key !== 'Enter' && event.key !== ' ')) return;
        event.preventDefault();
        toggle();
      });
      body.append(row);
      if (!open) continue;
      for (const [fabric_id, info] of group_fabrics(ranges, firm_id, group.label)) {
        body.append(detail_row(model, firm_id, fabric_id, info, firm_name, fabric_name));
      }
    }
    table.append(thead, body);
    return table;
  });
}

function detail_row(model, firm_id, fabric_id, info, firm_name, fabric_name) {
  const row = text_element('tr', 'ladder-detail-row');
  const raw = String(info?.group ?? '');
  let range = format_price_range(info?.minPrice, info?.maxPrice);
  if (info?.promo) range += ` · ${translate('промо-дамаска')}`;
  const edit = text_element('button', 'btn', translate('Edit'));
  edit.type = 'button';
  edit.addEventListener('click', () => {
    run_warehouse_command(() => producerFabricPriceFlow(model, firm_id, firm_name(firm_id), fabric_name(fabric_id), fabric_id));
  });
  const actions = text_element('td');
  actions.append(edit);
  row.append(text_element('td', '', `↳ ${fabric_name(fabric_id)}`), text_element('td', 'muted mono', raw || '—'),
    text_element('td', 'mono', range), actions);
  return row;
}

// Empties the container and draws the three cards from the model.
export function render_damask_overview(model, container) {
  const firms = new Map(list(model?.firms).map((firm) => [firm.firmId, firm.name]));
  const fabrics = new Map(list(model?.fabrics).map((fabric) => [fabric.fabricId, fabric.name]));
  const firm_name = (id) => String(firms.get(id) ?? id ?? '');
  const fabric_name = (id) => String(fabrics.get(id) ?? String(id ?? '').slice(0, 8));
  const ranges = fabric_price_ranges(model);
  const overview = damask_overview(ranges);
  const redraw = (focus_key) => {
    render_damask_overview(model, container);
    const row = [...container.querySelectorAll('tr.ladder-group-row')].find((r) => r.dataset.ladderKey === focus_key);
    row?.focus();
  };
  container.replaceChildren(
    health_card(overview, firm_name, fabric_name),
    matrix_card(overview, firm_name),
    card('Price-group ladder', ...ladder_tables(model, ranges, overview, firm_name, fabric_name, redraw)),
  );
}
