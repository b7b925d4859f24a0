// "Make Order": the deal modal and the attempt that turns the basket and the
// client form into an order, its deal and the deal's contract. The three are
// sent one after the other; a failed stage is repeated alone by the next
// Save, with the same ids. The lines, total and e-mail of the order are
// copied into the attempt and, once the order went out, the deal is made of
// that copy. An attempt answered as queued (the bus offline) waits for the
// order's outcome in the command queue before the basket lets go of it.
import { createDeal, createOrder, error_text, generateDocument, onCommand } from '../ui_api.js';
import { translate } from '../i18n.js';
import { set_status_error } from '../ui_shell.js';
import { current_model } from '../ui_store.js';
import { draft_lines, remove_lines } from './draft_basket.js';
import {
  DEAL_FORM_MESSAGES, basket_total_cents, build_deal_input, format_cents, money_difference,
  validate_deal_form,
} from './deal_rules.js';
import { open_detail } from './order_detail.js';
import { keep_escape_in, make, show } from './elements.js';

export const NO_ORDER_ID = 'the order publish returned no orderId';
export const ORDER_LOST = 'The order was not placed — its deal and contract may still wait in the command queue.';
export const OFFLINE_SAVED = 'Bus is offline — the order is saved and will publish automatically on reconnect.';

// The modal's fields: label, name, type, autocomplete, input mode.
const FIELDS = [
  ['Client', 'name', 'text', 'name'],
  ['Address', 'address', 'text', 'street-address'],
  ['Block', 'block', 'text'],
  ['Entrance', 'entrance', 'text'],
  ['Floor', 'floor', 'text'],
  ['Apartment', 'apartment', 'text'],
  ['Client GSM', 'gsm', 'tel', 'tel'],
  ['EMAIL', 'email', 'email', 'email'],
  ['Deposit (EUR)', 'deposit', 'text', null, 'decimal'],
];
const SMALL = new Set(['block', 'entrance', 'floor', 'apartment']);

const flow = {
  attempt: null,
  busy: false,
  modal: null,
  form: null,
  fields: {},
  redraw: () => {},
  toast: () => {},
};

const uuid = () => crypto.randomUUID();

// The pending attempt (tests and the unsaved-work check), or null.
export function deal_attempt() {
  return flow.attempt;
}

// True while an attempt whose order went out waits: "Make Order" stays usable.
function order_out() {
  return flow.attempt?.orderId != null;
}

export function make_order_enabled() {
  return draft_lines().length > 0 || order_out();
}

// ---- the modal -----------------------------------------------------------------------------

function labelled_field([label, name, type, autocomplete, inputmode]) {
  const input = make('input', {
    name, type, autocomplete: autocomplete ?? 'off', inputmode: inputmode ?? null,
    'aria-label': SMALL.has(name) ? translate(label) : null,
  });
  flow.fields[name] = input;
  return make('label', { class: SMALL.has(name) ? 'deal-field-small' : null },
    make('span', { 'data-i18n': label }, translate(label)), input);
}

// Builds the modal into the container; answers it.
export function build_deal_modal(container) {
  const fields = FIELDS.map(labelled_field);
  const small = fields.filter((_, i) => SMALL.has(FIELDS[i][1]));
  const form = make('form', { class: 'deal-form', novalidate: true },
    fields[0], fields[1],
    make('div', { class: 'deal-address-row' }, small),
    fields[6], fields[7],
    make('p', { class: 'deal-total', hidden: true }),
    fields[8],
    make('p', { class: 'deal-remainder' }),
    make('p', { class: 'deal-warning', role: 'status', hidden: true }),
    make('p', { class: 'form-error', role: 'alert' }),
    make('div', { class: 'dialog-actions' },
      make('button', { type: 'button', class: 'btn deal-cancel', 'data-i18n': 'Cancel' }, translate('Cancel')),
      make('button', { type: 'submit', class: 'btn btn-primary deal-save', 'data-i18n': 'Save' }, translate('Save'))));
  const modal = make('dialog', { class: 'cancel-dialog deal-modal', 'aria-labelledby': 'deal-modal-title' },
    make('h3', { id: 'deal-modal-title', 'data-i18n': 'Make Order' }, translate('Make Order')), form);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    save_deal();
  });
  form.querySelector('.deal-cancel').addEventListener('click', () => modal.close());
  flow.fields.deposit.addEventListener('input', render_remainder);
  container.append(keep_escape_in(modal));
  flow.modal = modal;
  flow.form = form;
  return modal;
}

const part = (selector) => flow.form.querySelector(selector);
const form_values = () => Object.fromEntries(Object.entries(flow.fields).map(([name, input]) => [name, input.value]));

// The lines, total and e-mail the next Save works with: the attempt's copy
// once its order went out, else the basket and the field as they are now.
// The lines are copied one by one: the basket's quantity field changes its
// line in place, and a copy that shared the line would follow it.
function sale() {
  if (order_out()) return flow.attempt.sale;
  const lines = structuredClone(draft_lines());
  return { lines, total: basket_total_cents(lines), email: flow.fields.email.value.trim() };
}

function render_remainder() {
  const { total } = sale();
  const deposit = flow.fields.deposit.value.trim() === '' ? '0' : flow.fields.deposit.value;
  const rest = money_difference(format_cents(total), deposit);
  part('.deal-remainder').textContent = rest === null ? '' : translate('Remainder: {rest} EUR.', { rest });
  const { depositBelowThreshold } = validate_deal_form(form_values(), format_cents(total));
  const warning = part('.deal-warning');
  warning.textContent = translate('The deposit is under 70% of the total.');
  show(warning, depositBelowThreshold);
}

// The copy of a sent order: its total and e-mail shown, the e-mail fixed.
function show_fixed_sale() {
  const fixed = order_out();
  const line = part('.deal-total');
  if (fixed) {
    flow.fields.email.value = flow.attempt.sale.email;
    line.textContent = `${translate('Total')}: ${format_cents(flow.attempt.sale.total)} EUR`;
  }
  flow.fields.email.readOnly = fixed;
  show(line, fixed);
}

// "Make Order": opens the modal; after a queued success it only tells that
// the order waits for the bus.
export function open_deal_modal() {
  if (flow.attempt?.stage === 'sent') {
    flow.toast(translate(OFFLINE_SAVED));
    return;
  }
  if (!make_order_enabled()) return;
  flow.fields.deposit.value = '';
  part('.form-error').textContent = '';
  show_fixed_sale();
  render_remainder();
  if (!flow.modal.open) flow.modal.showModal();
  flow.fields.name.focus();
}

// ---- Save -------------------------------------------------------------------------------------

const STAGES = {
  async order(attempt, queued) {
    const receipt = await createOrder({
      customerEmail: attempt.sale.email,
      amount: attempt.sale.total / 100,
      currency: 'EUR',
      requestId: attempt.requestId,
      lines: [],
    });
    queued(receipt);
    if (!receipt?.dataId) throw new Error(NO_ORDER_ID);
    attempt.orderId = receipt.dataId;
    attempt.stage = attempt.order_only ? 'sent' : 'deal';
    attempt.order_only = false;
  },
  async deal(attempt, queued, form) {
    queued(await createDeal(build_deal_input(attempt.dealId, attempt.orderId, attempt.sale.email, form, attempt.sale.lines)));
    attempt.stage = 'generate';
  },
  async generate(attempt, queued) {
    queued(await generateDocument(attempt.dealId, 'contract'));
    attempt.stage = 'done';
  },
};

function set_busy(flag) {
  flow.busy = flag;
  part('.deal-save').disabled = flag;
}

// The submission of the deal modal.
export async function save_deal() {
  if (flow.busy) return;
  const current = sale();
  const form = form_values();
  const { errors } = validate_deal_form({ ...form, email: current.email }, format_cents(current.total));
  if (errors.length) {
    part('.form-error').textContent = errors.map((key) => translate(DEAL_FORM_MESSAGES[key])).join(' ');
    show(part('.deal-warning'), false);
    return;
  }
  flow.attempt ??= { dealId: uuid(), requestId: uuid(), orderId: null, stage: 'order', order_only: false, sale: null };
  const attempt = flow.attempt;
  if (attempt.stage === 'order' && attempt.orderId === null) attempt.sale = current;
  set_busy(true);
  let queued_mark = false;
  const queued = (receipt) => { queued_mark = queued_mark || receipt?.queued === true; };
  try {
    while (STAGES[attempt.stage]) await STAGES[attempt.stage](attempt, queued, form);
  } catch (failure) {
    set_busy(false);
    part('.form-error').textContent = error_text(failure);
    return;
  }
  set_busy(false);
  part('.form-error').textContent = '';
  flow.modal.close();
  if (queued_mark) {
    attempt.stage = 'sent';
    settle_from_model(current_model());
  } else {
    finish(attempt);
  }
  flow.redraw();
  open_detail(attempt.orderId);
}

// The order is in: the attempt ends and its lines leave the basket.
function finish(attempt) {
  if (flow.attempt === attempt) flow.attempt = null;
  remove_lines(attempt.sale.lines);
}

// ---- following a queued attempt ------------------------------------------------------------------

// An outbox entry of the attempt's order: applied ends it, failed lets the
// next Save send the order again (alone), rejected or discarded drops it.
export function follow_command(entry) {
  const attempt = flow.attempt;
  if (!attempt || attempt.orderId === null || entry?.id !== attempt.requestId) return;
  if (attempt.stage !== 'sent' && !attempt.order_only) return;
  if (entry.state === 'applied') {
    finish(attempt);
  } else if (entry.state === 'failed') {
    attempt.stage = 'order';
    attempt.order_only = true;
  } else if (entry.state === 'rejected' || entry.state === 'discarded') {
    flow.attempt = null;
    set_status_error(translate(ORDER_LOST));
  } else {
    return;
  }
  flow.redraw();
}

// A queued attempt whose order has arrived in the model ends.
export function settle_from_model(model) {
  const attempt = flow.attempt;
  if (!attempt || attempt.orderId === null || (attempt.stage !== 'sent' && !attempt.order_only)) return;
  if ((model?.orders ?? []).some((order) => order.orderId === attempt.orderId)) {
    finish(attempt);
    flow.redraw();
  }
}

// Work a reload would lose: a pending attempt, or an open modal with typed text.
export function deal_unsaved() {
  if (flow.attempt) return true;
  return flow.modal?.open === true && Object.values(flow.fields).some((input) => input.value.trim() !== '');
}

// Wires the flow once: how the page redraws the basket, how it tells the
// operator (a toast), and the outbox events it follows.
export function wire_deal_flow(redraw, toast) {
  flow.redraw = redraw;
  flow.toast = toast;
  onCommand(follow_command).catch(() => {});
}
