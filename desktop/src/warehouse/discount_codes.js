// The discount codes page: the codes with their value, expiry and state, the
// create form and the revoke flow.
import { error_text, whDiscountCodeCreate, whDiscountCodeRevoke } from '../ui_api.js';
import { format_currency, translate } from '../i18n.js';
import { skeleton_rows } from '../pager.js';
import { askFlow, run_warehouse_command, warehouse_hydrated, warehouse_tenant_guard } from './page_utils.js';
import { show_line, table_row, text_cell } from './table_cells.js';

const COLUMNS = 6;

// The elements the page needs.
export const CODE_IDS = Object.freeze([
  'wh-codes-count', 'wh-code-new-btn', 'wh-code-form', 'wh-code-code', 'wh-code-type', 'wh-code-value',
  'wh-code-valid-to', 'wh-code-form-cancel', 'wh-code-form-error', 'wh-codes-table', 'wh-codes-body', 'wh-codes-empty',
]);

const state = { creating: false };

const $ = (id) => document.getElementById(id);

const is_set = (value) => value !== null && value !== undefined && value !== '';

// The state of a code at the given moment ("Revoked", "Expired" or "Active"):
// a code is still active on its last valid day, counted in UTC, and expired
// from the next UTC day on.
export function discount_code_state(code, now = Date.now()) {
  if (is_set(code?.revokedAt)) return 'Revoked';
  const today = new Date(now).toISOString().slice(0, 10);
  if (is_set(code?.validTo) && today > String(code.validTo)) return 'Expired';
  return 'Active';
}

// The value of a code as shown: "15 %", or a euro amount with its code.
export function discount_code_value(code) {
  return code?.type === 'percent' ? `${code.value} %` : format_currency(code?.value, 'EUR');
}

function status_cell(code) {
  const td = document.createElement('td');
  const chip = document.createElement('span');
  chip.className = 'chip';
  const revoked = is_set(code.revokedAt);
  chip.dataset.status = revoked ? 'cancelled' : 'created';
  chip.textContent = translate(discount_code_state(code));
  if (revoked) chip.title = translate('Revoked — {reason}', { reason: code.revokedReason ?? '' });
  td.append(chip);
  return td;
}

function actions_cell(code) {
  const td = document.createElement('td');
  td.className = 'actions';
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn btn-small';
  button.textContent = translate('Revoke');
  button.disabled = is_set(code.revokedAt);
  button.addEventListener('click', () => run_warehouse_command(() => revoke_flow(code)));
  td.append(button);
  return td;
}

function code_row(code) {
  return table_row(
    text_cell(code.code, 'mono'),
    text_cell(translate(code.type === 'percent' ? 'Percent' : 'Amount')),
    text_cell(discount_code_value(code), 'num mono'),
    text_cell(is_set(code.validTo) ? code.validTo : translate('— no expiry —'), 'mono'),
    status_cell(code),
    actions_cell(code),
  );
}

// Draws the discount codes table from the model.
export function render_discount_codes(model) {
  const codes = Array.isArray(model?.discountCodes) ? model.discountCodes : [];
  const waiting = codes.length === 0 && !warehouse_hydrated();
  $('wh-codes-count').textContent = String(codes.length);
  $('wh-codes-empty').hidden = codes.length > 0 || waiting;
  $('wh-codes-body').replaceChildren(...(waiting ? skeleton_rows(COLUMNS) : codes.map(code_row)));
}

async function revoke_flow(code) {
  const answer = await askFlow(translate('Revoke code {code}', { code: code.code }), [
    {
      key: 'reason', label: translate('Reason'), type: 'text', placeholder: translate('why the code is being revoked'),
    },
  ]);
  if (!answer) return false;
  const reason = answer.reason.trim();
  await whDiscountCodeRevoke(code.codeId, reason === '' ? undefined : reason);
  return true;
}

// ---- the create form ---------------------------------------------------------------------

const set_error = (text) => show_line($('wh-code-form-error'), text);

// The page's own checks of a new code; the first failing one decides.
function check_code(code, kind, value) {
  if (code === '') return 'code: the code is required';
  if (kind === 'percent' && !(Number.isInteger(value) && value >= 1 && value <= 100)) {
    return 'code: percent value must be a whole number 1-100';
  }
  if (kind === 'amount' && !(Number.isFinite(value) && value > 0)) return 'code: amount value must be a positive sum';
  return null;
}

async function create_code(event) {
  event.preventDefault();
  if (state.creating) return;
  const form = $('wh-code-form');
  const submit = form.querySelector('[type="submit"]');
  const code = $('wh-code-code').value.trim();
  const kind = $('wh-code-type').value;
  const value = Number($('wh-code-value').value);
  const valid_to = $('wh-code-valid-to').value;
  set_error('');
  state.creating = true;
  submit.disabled = true;
  try {
    warehouse_tenant_guard();
    const refusal = check_code(code, kind, value);
    if (refusal) throw new Error(translate(refusal));
    await whDiscountCodeCreate(code, kind, value, valid_to === '' ? undefined : valid_to);
    form.reset();
    form.hidden = true;
  } catch (failure) {
    set_error(error_text(failure));
  } finally {
    state.creating = false;
    submit.disabled = false;
  }
}

// True while the create form is open with something typed into it.
export function code_form_has_text() {
  const typed = ['wh-code-code', 'wh-code-value', 'wh-code-valid-to'].some((id) => $(id).value !== '');
  return typed && !$('wh-code-form').hidden;
}

// Binds the new-code button and the create form.
export function wire_discount_codes() {
  const form = $('wh-code-form');
  $('wh-code-new-btn').addEventListener('click', () => { form.hidden = !form.hidden; });
  form.addEventListener('submit', create_code);
  $('wh-code-form-cancel').addEventListener('click', () => {
    form.reset();
    form.hidden = true;
    set_error('');
  });
}
