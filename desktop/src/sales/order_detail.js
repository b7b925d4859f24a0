// The order detail dialog: the order, its deal with client, lines and
// totals, and the deal's five documents, each generated, opened or saved here.
import { documentDownload, documentOpen, error_text, generateDocument } from '../ui_api.js';
import { format_currency, format_time, translate } from '../i18n.js';
import { DOC_TYPES, order_detail_model } from './deal_rules.js';
import { order_chip_title } from './order_chip.js';
import { button, cell, keep_escape_in, make, status_chip } from './elements.js';

const detail = {
  dialog: null,
  body: null,
  orderId: null,
  model: null,
  // "dealId docType" of the generate calls still running.
  generating: new Set(),
};

// Builds the dialog into the container; a click on its backdrop closes it.
export function build_detail_dialog(container) {
  const body = make('div', { class: 'deal-docs-body' });
  const dialog = make('dialog', { class: 'cancel-dialog deal-docs-dialog', 'aria-labelledby': 'order-detail-title' },
    make('h3', { id: 'order-detail-title', 'data-i18n': 'Details' }, translate('Details')),
    body,
    make('div', { class: 'dialog-actions' }, button(translate('Close'), { class: 'btn', 'data-i18n': 'Close' }, () => dialog.close())));
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) dialog.close();
  });
  container.append(keep_escape_in(dialog));
  detail.dialog = dialog;
  detail.body = body;
  return dialog;
}

// The order last opened (it stays after the dialog closes).
export function detail_order_id() {
  return detail.orderId;
}

export function open_detail(orderId) {
  detail.orderId = orderId ?? null;
  draw_detail(detail.model);
  if (!detail.dialog.open) detail.dialog.showModal();
}

const pair = (label, value) => make('p', { class: 'deal-docs-kv' }, make('b', {}, translate(label)), ': ', value ?? '');

function status_line(text, error = false) {
  detail.body.append(make('p', { class: error ? 'form-error' : 'deal-docs-status', role: error ? 'alert' : 'status' }, text));
}

function head_block(order, deal, view) {
  const amount = deal ? format_currency(Number(deal.total), deal.currency) : format_currency(order.amount, order.currency);
  return make('div', { class: 'deal-docs-head' },
    status_chip(order.status, translate(order.status ?? ''), view.cancelReason || order_chip_title(order)),
    pair('Client email', order.customerEmail),
    pair('Amount', amount),
    pair('Created', format_time(order.createdAt)),
    pair('Updated', format_time(order.updatedAt)),
    view.cancelReason ? pair('Cancel reason', view.cancelReason) : null);
}

function deal_block(deal, view) {
  const money = (text) => format_currency(Number(text), deal.currency);
  const client = make('div', { class: 'deal-docs-client' },
    make('p', {}, make('b', {}, view.client.name || view.customerEmail || '')),
    pair('Address', view.client.address),
    view.client.gsm ? pair('Client GSM', view.client.gsm) : null,
    pair('EMAIL', view.client.email));
  const lines = view.lines.length === 0 ? null : make('table', { class: 'table deal-docs-lines' },
    make('thead', {}, make('tr', {}, ['Description', 'Qty', 'Unit price', 'Discount', 'Line total']
      .map((label) => make('th', {}, translate(label))))),
    make('tbody', {}, view.lines.map((line) => make('tr', {},
      cell(line.description), cell(String(line.qty)), cell(line.unitPrice), cell(line.discount), cell(line.lineTotal)))));
  const totals = make('div', { class: 'deal-docs-totals' },
    pair('Subtotal', money(view.totals.subtotal)),
    pair('Discount', money(view.totals.discountTotal)),
    pair('Total', money(view.totals.total)),
    pair('Deposit', money(view.totals.deposit)),
    view.totals.remainder !== null ? pair('Remainder', money(view.totals.remainder)) : null);
  return [client, lines, totals];
}

// The error line of a document's row as it is drawn now (the row may have
// been drawn again since its button was pressed).
function row_error(docType) {
  return detail.body.querySelector(`.deal-docs-row[data-doc-type="${docType}"] .deal-docs-error`);
}

// Empties the row's error line: a new try starts clean.
function clear_row_error(docType) {
  const line = row_error(docType);
  if (!line) return;
  line.textContent = '';
  line.hidden = true;
}

// Shows a failure in the document's own row and brings it into view.
function show_row_error(docType, text) {
  const line = row_error(docType);
  if (!line) {
    status_line(text, true);
    return;
  }
  line.textContent = text;
  line.hidden = false;
  line.scrollIntoView({ block: 'nearest' });
}

async function generate(dealId, docType, control) {
  const key = `${dealId} ${docType}`;
  if (detail.generating.has(key)) return;
  detail.generating.add(key);
  control.disabled = true;
  clear_row_error(docType);
  try {
    const receipt = await generateDocument(dealId, docType);
    status_line(translate(receipt?.queued === true
      ? 'generate queued — it publishes when the bus is back'
      : 'generate published — the document lands when the documents service finishes'));
  } catch (failure) {
    show_row_error(docType, error_text(failure));
  } finally {
    detail.generating.delete(key);
    control.disabled = false;
    // The row may have been drawn again meanwhile.
    for (const again of detail.body.querySelectorAll('[data-doc-generate]')) {
      if (again.dataset.docGenerate === docType && again.dataset.dealId === dealId) again.disabled = false;
    }
  }
}

async function download(documentId, docType) {
  clear_row_error(docType);
  try {
    const path = await documentDownload(documentId);
    status_line(translate('Saved to: {path}', { path }));
  } catch (failure) {
    show_row_error(docType, error_text(failure));
  }
}

async function open_document(documentId, docType) {
  clear_row_error(docType);
  try {
    await documentOpen(documentId);
  } catch (failure) {
    show_row_error(docType, error_text(failure));
  }
}

function document_row(dealId, { docType, issued, document }) {
  const label = DOC_TYPES.find((t) => t.docType === docType).label;
  const state = issued ? `${translate('Issued')} · ${document.fileName ?? ''}` : translate('Not issued');
  let actions;
  if (issued) {
    actions = [
      button(translate('Open'), { 'data-doc-open': docType }, () => open_document(document.documentId, docType)),
      button(translate('Download'), { 'data-doc-download': docType }, () => download(document.documentId, docType)),
    ];
  } else {
    const control = button(translate('Generate'), {
      'data-doc-generate': docType, 'data-deal-id': dealId, disabled: detail.generating.has(`${dealId} ${docType}`),
    });
    control.addEventListener('click', () => generate(dealId, docType, control));
    actions = [control];
  }
  return make('div', { class: 'deal-docs-row', 'data-doc-type': docType },
    make('span', { class: 'deal-docs-label' }, translate(label)),
    make('span', { class: 'deal-docs-state' }, state),
    make('span', { class: 'deal-docs-actions' }, actions),
    make('p', { class: 'form-error deal-docs-error', role: 'alert', hidden: true }));
}

// Draws the dialog's content for the order last opened, from the model.
export function draw_detail(model) {
  detail.model = model ?? null;
  if (!detail.body) return;
  detail.body.replaceChildren();
  const order = (model?.orders ?? []).find((o) => o.orderId === detail.orderId);
  if (!order) return;
  const deal = (model.deals ?? []).find((d) => d.orderId === order.orderId) ?? null;
  const view = order_detail_model(order, deal, model.documents ?? []);
  detail.body.append(head_block(order, deal, view));
  if (deal) detail.body.append(...deal_block(deal, view).filter(Boolean));
  else detail.body.append(make('p', { class: 'muted' }, translate('No deal for this order yet.')));
  detail.body.append(make('h4', { id: 'order-detail-docs-heading' }, translate('Documents')));
  if (!deal) {
    detail.body.append(make('p', { class: 'muted' }, translate('No deal for this order — documents are generated from a deal.')));
    return;
  }
  detail.body.append(...view.documents.map((entry) => document_row(deal.dealId, entry)));
}
