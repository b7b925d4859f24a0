// The new-product dialog's rules without the page: the choices it offers,
// the checks of a submit, the two payloads and which commands a submit
// still owes.
import { bg_compare } from '../bg_text.js';
import { is_non_negative, read_decimal } from '../decimal_text.js';

export const HOUSE = 'house';
export const NEW_MODEL = '__new__';
export const DESCRIPTION_MAX = 2000;
export const FULL_DESCRIPTION_MAX = 20000;

const CODE_FORM = /^[A-Za-z0-9._-]{2,64}$/;

const text = (value) => (value == null ? '' : String(value));
const trimmed = (value) => text(value).trim();

// A category's path: the names from the root down to it joined by " › "; the
// walk up stops at a missing parent or at a category met twice.
export function category_path(category, by_id) {
  const names = [];
  const seen = new Set();
  for (let at = category; at && !seen.has(at.categoryId); at = by_id.get(at.parentId)) {
    seen.add(at.categoryId);
    names.unshift(text(at.name));
  }
  return names.join(' › ');
}

// The category drop-down's entries {value, label}, sorted by path.
export function category_choices(categories) {
  const by_id = new Map((categories ?? []).map((c) => [c.categoryId, c]));
  return (categories ?? [])
    .map((c) => ({ value: c.categoryId, label: category_path(c, by_id) }))
    .sort((a, b) => bg_compare(a.label, b.label));
}

// The firms {value, label}, sorted by name.
export function firm_choices(firms) {
  return (firms ?? [])
    .map((f) => ({ value: f.firmId, label: text(f.name) }))
    .sort((a, b) => bg_compare(a.label, b.label));
}

// The codes of a firm's products (deleted ones too); "house" takes the
// products without a firm.
export function firm_codes(products, firm) {
  return (products ?? [])
    .filter((p) => (firm === HOUSE ? !p.firmId : p.firmId === firm))
    .map((p) => p.code)
    .filter((code) => code != null);
}

// The firm's models in the collection's order: its own, and those without a
// firm that name a colourway of the firm.
export function firm_models(model, firm) {
  if (!firm || firm === HOUSE) return [];
  const firm_variants = new Set((model?.fabricVariants ?? [])
    .filter((v) => v.producerFirmId === firm).map((v) => v.variantId));
  return (model?.models ?? []).filter((m) => m.firmId === firm
    || (!m.firmId && (m.variantIds ?? []).some((id) => firm_variants.has(id))));
}

// The colourway entries of an existing model {value, label}.
export function variant_choices(model, chosen) {
  const variants = new Map((model?.fabricVariants ?? []).map((v) => [v.variantId, v]));
  const fabrics = new Map((model?.fabrics ?? []).map((f) => [f.fabricId, f]));
  return (chosen?.variantIds ?? []).filter((id) => variants.has(id)).map((id) => {
    const variant = variants.get(id);
    const parts = [fabrics.get(variant.fabricId)?.name, variant.exactColor].map(text).filter(Boolean);
    return { value: id, label: parts.join(' · ') };
  });
}

// The price fields as the global configuration fills them, as texts.
export function config_pricing(config) {
  return {
    vat: text(config?.vatPct),
    transport: text(config?.transportValue),
    mode: config?.transportMode === 'percent' ? 'percent' : 'fixed',
    markup: text(config?.markupPct),
    promo: text(config?.promoPct),
  };
}

// Whether the formula fields differ from the configuration, so that the
// product needs its own overrides.
export function overrides_due(form, config) {
  const base = config_pricing(config);
  return trimmed(form.transport) !== base.transport || form.mode !== base.mode
    || trimmed(form.markup) !== base.markup || trimmed(form.promo) !== base.promo;
}

// The model mode: "none" (no model row or no model chosen), "new" or "linked".
export function model_mode(form) {
  if (!form.modelRowShown || !form.model) return 'none';
  return form.model === NEW_MODEL ? 'new' : 'linked';
}

function read_rows(form) {
  const specs = [];
  for (const row of form.specs ?? []) {
    const label = trimmed(row.label);
    const value = trimmed(row.value);
    if (label && value) specs.push({ label, value });
    else if (label || value) return { error: 'a specification needs a label and a value' };
  }
  const options = [];
  for (const row of form.options ?? []) {
    const name = trimmed(row.name);
    const values = text(row.values).split(',').map((v) => v.trim()).filter(Boolean);
    if (name && values.length) options.push({ name, values });
    else if (name || values.length) return { error: 'an option needs a name and values' };
  }
  const functions = [];
  for (const row of form.functions ?? []) {
    const label = trimmed(row.label);
    if (!label) continue;
    if (!row.icon) return { error: 'a function needs an icon and a label' };
    functions.push({ icon: row.icon, label });
  }
  return { specs, options, functions };
}

function put_text(target, key, value) {
  const t = trimmed(value);
  if (t) target[key] = t;
}

function put_list(target, key, list) {
  if (list?.length) target[key] = list.slice();
}

// Checks a submit and builds what it sends. `form` holds the field texts
// (code, name, firm, model, modelRowShown, modelName, variant, price,
// transport, mode, markup, promo, category, description, fullDescription,
// lead, dimensions), the lists (gallery, sketches, specs, options,
// functions) and the ids made at opening (productId, modelId). Answers
// {error, form} (form: shown in the dialog rather than as a toast) or
// {product, model, price, pricing}, model and pricing null when not due and
// price undefined when none was typed.
export function plan_new_product(form, config) {
  const code = trimmed(form.code);
  const name = trimmed(form.name);
  const mode = model_mode(form);
  if (!code || !name) return { error: 'product: code and name are required', form: true };
  if (!CODE_FORM.test(code)) {
    return { error: 'product: the code must be 2-64 characters (letters, digits, . _ -)', form: true };
  }
  if (mode === 'new' && !trimmed(form.modelName)) {
    return { error: '+ New model chosen — the model name is required', form: true };
  }
  let lead;
  if (trimmed(form.lead)) {
    lead = read_decimal(form.lead);
    if (!(Number.isInteger(lead) && lead >= 1)) {
      return { error: 'lead time must be a positive whole number of days', form: true };
    }
  }
  let price;
  if (trimmed(form.price)) {
    price = read_decimal(form.price);
    if (!is_non_negative(price)) return { error: 'price must be a non-negative number', form: true };
  }
  const formula = {};
  for (const key of ['transport', 'markup', 'promo']) {
    formula[key] = trimmed(form[key]) ? read_decimal(form[key]) : null;
    if (trimmed(form[key]) && !is_non_negative(formula[key])) {
      return { error: 'the price formula fields must be non-negative numbers', form: false };
    }
  }
  if (formula.markup > 100 || formula.promo > 100) {
    return { error: 'the percent fields must be 0-100', form: true };
  }
  const pricing = overrides_due(form, config) ? {
    transportMode: form.mode === 'percent' ? 'percent' : 'fixed',
    transportValue: formula.transport,
    markupPct: formula.markup,
    promoPct: formula.promo,
  } : null;
  const rows = read_rows(form);
  if (rows.error) return { error: rows.error, form: false };

  const firm = form.firm && form.firm !== HOUSE ? form.firm : '';
  const model_id = mode === 'new' ? form.modelId : mode === 'linked' ? form.model : '';
  const product = { productId: form.productId, code, name };
  put_text(product, 'categoryId', form.category);
  put_text(product, 'firmId', firm);
  put_text(product, 'modelId', model_id);
  put_text(product, 'fabricVariantId', mode === 'linked' ? form.variant : '');
  if (lead !== undefined) product.leadTimeDays = lead;
  put_text(product, 'description', form.description);
  put_text(product, 'fullDescription', form.fullDescription);
  put_list(product, 'images', form.gallery);

  let model = null;
  if (mode === 'new') {
    model = { modelId: form.modelId, name: trimmed(form.modelName) };
    put_text(model, 'firmId', firm);
    put_text(model, 'categoryId', form.category);
    put_text(model, 'dimensions', form.dimensions);
    put_list(model, 'images', form.gallery);
    put_list(model, 'sketches', form.sketches);
    put_list(model, 'functions', rows.functions);
    put_list(model, 'specs', rows.specs);
    put_list(model, 'options', rows.options);
  }
  return { product, model, price, pricing };
}

// The commands a submit still owes, in order, given what earlier submits of
// this dialog had accepted: `sent` = {model, product} (true once accepted),
// {price, pricing} (the accepted data, as JSON texts). A create is never
// repeated; the price and the overrides only when their data changed.
export function submit_steps(plan, sent) {
  const steps = [];
  if (plan.model && !sent.model) steps.push({ kind: 'model', args: plan.model });
  if (!sent.product) steps.push({ kind: 'product', args: plan.product });
  const product_id = plan.product.productId;
  if (plan.price !== undefined) {
    const data = JSON.stringify([plan.price, 'EUR']);
    if (data !== sent.price) steps.push({ kind: 'price', args: { productId: product_id, price: plan.price, currency: 'EUR' }, data });
  }
  if (plan.pricing) {
    const data = JSON.stringify(plan.pricing);
    if (data !== sent.pricing) steps.push({ kind: 'pricing', args: { productId: product_id, pricing: plan.pricing }, data });
  }
  return steps;
}
