// The row actions of the products page that publish a command: each asks
// its fields in the row-action dialog, checks them in order and sends one
// command. Each answers whether it sent one (a closed dialog sends nothing).
import {
  whAssortmentAssign, whAssortmentRevoke, whPriceSet, whProductCategorize, whProductDelete, whStockAdjust,
  whStockDamageReport, whStockReceive, whStockReofferReport, whStockResaleReport, whStockReturnReport,
  whStockStaleReport, whTransferRequest,
} from '../../ui_api.js';
import { translate } from '../../i18n.js';
import { confirm_delete } from '../../confirm.js';
import { askFlow, current_warehouse_model, selected_product_id } from '../page_utils.js';

const fail = (key) => { throw new Error(translate(key)); };

// A field text as a decimal number; null when empty or unreadable.
function read_number(value) {
  const trimmed = String(value ?? '').trim();
  if (trimmed === '') return null;
  const number = Number(trimmed);
  return Number.isFinite(number) ? number : null;
}

const positive_whole = (value) => {
  const n = read_number(value);
  return n !== null && Number.isInteger(n) && n > 0 ? n : null;
};

// A trimmed text, or undefined (left out of the command) when empty.
const optional_text = (value) => String(value ?? '').trim() || undefined;

// The magazines of the model: tenants of type "magazine", in store order.
export function magazine_options(model) {
  return (model?.tenants ?? []).filter((t) => t.tenantType === 'magazine')
    .map((t) => ({ value: String(t.tenantId), label: `${t.name ?? ''} — ${t.tenantId}` }));
}

const reason_field = (placeholder) => ({
  key: 'reason', label: translate('Reason (3+ characters)'), type: 'text', placeholder: translate(placeholder),
  required: true,
});
const reported_by_field = (key, label) => ({
  key, label: translate(label), type: 'text', placeholder: translate('Sofia Centre shop'),
});

// A trimmed text of 3 or more characters, else the failure of the key.
function long_enough(value, failure) {
  const trimmed = String(value ?? '').trim();
  if ([...trimmed].length < 3) fail(failure);
  return trimmed;
}

// One flow: the dialog's title key and fields, then the checks and the command.
const FLOWS = Object.freeze({
  '+Stock': {
    title: '+Stock — {code}',
    fields: () => [{ key: 'qty', label: translate('Receive qty (master stock in)'), type: 'number', placeholder: '100',
      min: '1', step: '1', required: true }],
    send: (p, a) => {
      const qty = positive_whole(a.qty);
      if (qty === null) fail('receive: enter a positive whole number');
      return whStockReceive(p.productId, qty);
    },
  },
  '−Stock': {
    title: '−Stock — {code}',
    fields: () => [
      { key: 'delta', label: translate('Adjust delta (+/− pieces)'), type: 'number', placeholder: '-2', step: '1',
        required: true },
      reason_field('damaged corner'),
    ],
    send: (p, a) => {
      const delta = read_number(a.delta);
      if (delta === null || !Number.isInteger(delta) || delta === 0) fail('adjust: enter a non-zero delta');
      return whStockAdjust(p.productId, delta, long_enough(a.reason, 'adjust: enter a reason (3+ chars)'));
    },
  },
  Повредена: {
    title: 'Повредена — {code}',
    fields: () => [
      { key: 'description', label: translate('Damage description (3+ characters)'), type: 'text',
        placeholder: translate('damaged in transit'), required: true },
      reported_by_field('reportedBy', 'Reported by (optional)'),
    ],
    send: (p, a) => whStockDamageReport(p.productId,
      long_enough(a.description, 'damage: enter a description (3+ chars)'), optional_text(a.reportedBy)),
  },
  Залежала: {
    title: 'Залежала — {code}',
    fields: () => [reason_field('sits on stock for two years'),
      reported_by_field('reportedBy', 'Reported by (optional)')],
    send: (p, a) => whStockStaleReport(p.productId, long_enough(a.reason, 'stale: enter a reason (3+ chars)'),
      optional_text(a.reportedBy)),
  },
  'Повторно предлагане': {
    title: 'Повторно предлагане — {code}',
    fields: () => [
      { key: 'outcome', label: translate('Outcome'), optionPlaceholder: translate('— select outcome —'), required: true,
        options: [{ value: 'sellable', label: translate('sellable — whole, fit for sale') },
          { value: 'scrapped', label: translate('scrapped — designate Бракуван') }] },
      { key: 'note', label: translate('Note (optional)'), type: 'text',
        placeholder: translate('re-packaged, ready for sale') },
    ],
    send: (p, a) => {
      if (a.outcome !== 'sellable' && a.outcome !== 'scrapped') fail('reoffer: pick an outcome');
      return whStockReofferReport(p.productId, a.outcome, optional_text(a.note));
    },
  },
  'Отчети повторна продажба': {
    title: 'Отчети повторна продажба — {code}',
    fields: () => [
      { key: 'buyer', label: translate('Buyer (optional)'), type: 'text', placeholder: translate('Home & Style Ltd') },
      { key: 'price', label: translate('Sale price (optional)'), type: 'number', placeholder: '1250.50', min: '0.01',
        step: '0.01' },
    ],
    send: (p, a) => {
      let price;
      if (String(a.price ?? '').trim() !== '') {
        price = read_number(a.price);
        if (price === null || price <= 0) fail('resale: enter a positive price');
      }
      return whStockResaleReport(p.productId, optional_text(a.buyer), price);
    },
  },
  Върната: {
    title: 'Върната — {code}',
    fields: () => [reason_field('customer returned the item'),
      reported_by_field('returnedBy', 'Returned by (optional — customer / magazine)')],
    send: (p, a) => whStockReturnReport(p.productId, long_enough(a.reason, 'return: enter a reason (3+ chars)'),
      optional_text(a.returnedBy)),
  },
  Category: {
    title: 'Category — {code}',
    before: (model) => {
      if (!(model?.categories ?? []).length) fail('category: no categories yet — create one on the Categories page first');
    },
    fields: (model) => [{ key: 'category', label: translate('Category'), required: true,
      optionPlaceholder: translate('— select category —'),
      options: model.categories.map((c) => ({ value: String(c.categoryId), label: String(c.name ?? '') })) }],
    send: (p, a) => {
      if (String(a.category ?? '') === '') fail('category: pick a category');
      return whProductCategorize(p.productId, a.category);
    },
  },
  Price: {
    title: 'Price — {code}',
    fields: () => [
      { key: 'price', label: translate('Retail price (set for ALL magazines)'), type: 'number', placeholder: '1499.99',
        min: '0', step: '0.01', required: true },
      { key: 'currency', label: translate('Currency (defaults to BGN)'), type: 'text', placeholder: 'BGN' },
    ],
    send: (p, a) => {
      const price = read_number(a.price);
      if (price === null || price < 0) fail('price: enter a non-negative price');
      return whPriceSet(p.productId, price, String(a.currency ?? '').trim().toUpperCase() || 'BGN');
    },
  },
  '→Mag': {
    title: '→Magazine — {code}',
    before: (model) => {
      if (!magazine_options(model).length) fail('transfer: no magazines yet — create one in Tenants first');
    },
    fields: (model) => [
      { key: 'magazine', label: translate('Magazine'), options: magazine_options(model), required: true },
      { key: 'qty', label: translate('Transfer qty (warehouse → magazine)'), type: 'number', placeholder: '10', min: '1',
        step: '1', required: true },
    ],
    send: (p, a) => {
      const magazine = String(a.magazine ?? '').trim();
      if (!magazine) fail('transfer: enter the magazine slug');
      const qty = positive_whole(a.qty);
      if (qty === null) fail('transfer: enter a positive qty');
      return whTransferRequest(magazine, p.productId, qty);
    },
  },
  Assign: {
    title: 'Assign — {code}',
    before: (model) => {
      if (!magazine_options(model).length) fail('assign: no magazines yet — create one in Tenants first');
    },
    fields: (model) => [{ key: 'magazine', label: translate('Magazine'), options: magazine_options(model),
      required: true }],
    send: (p, a) => {
      const magazine = String(a.magazine ?? '').trim();
      if (!magazine) fail('assign: enter the magazine slug');
      return whAssortmentAssign(p.productId, magazine);
    },
  },
});

// Runs the flow of the menu item for the product; answers whether it sent.
export async function run_product_flow(key, product) {
  const flow = FLOWS[key];
  const model = current_warehouse_model();
  flow.before?.(model);
  const answer = await askFlow(translate(flow.title, { code: product.code }), flow.fields(model));
  if (!answer) return false;
  await flow.send(product, answer);
  return true;
}

// Deletes the product once the operator confirms.
export async function delete_product(product) {
  const message = translate('Delete “{c} — {n}”? This cannot be undone.', { c: product.code, n: product.name });
  if (!(await confirm_delete(message, 'Delete'))) return false;
  await whProductDelete(product.productId, translate('deleted from the warehouse console'));
  return true;
}

// "Revoke assortment": the selected product leaves a magazine's assortment.
export async function revoke_assortment() {
  const model = current_warehouse_model();
  const id = selected_product_id();
  const product = (model?.products ?? []).find((p) => p.productId === id);
  if (!id || !product) fail('revoke: click Select on a product row first');
  const magazines = magazine_options(model);
  if (!magazines.length) fail('revoke: no magazines yet — create one in Tenants first');
  const answer = await askFlow(translate('Revoke assortment — {code}', { code: product.code }),
    [{ key: 'magazine', label: translate('Magazine'), options: magazines, required: true }]);
  if (!answer) return false;
  await whAssortmentRevoke(product.productId, String(answer.magazine ?? '').trim());
  return true;
}
