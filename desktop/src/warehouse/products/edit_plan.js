// The product edit dialog's Save without the page: the snapshots taken at
// opening and the commands a Save sends, each only when its part differs
// from its snapshot. An accepted step makes what it sent its snapshot, so a
// second Save after a failure repeats nothing.
import { is_non_negative, read_decimal } from '../decimal_text.js';

export const GALLERY_MAX = 24;

const text = (value) => (value == null ? '' : String(value));

function lead_of(product) {
  const days = product?.leadTimeDays;
  return days == null || Number(days) === 0 ? null : Number(days);
}

// The price-formula texts as the dialog fills them: the product's own value,
// else the configuration's.
export function pricing_fields(product, config) {
  const pick = (key) => text(product?.[key] ?? config?.[key]);
  return {
    transport: pick('transportValue'),
    mode: (product?.transportMode ?? config?.transportMode) === 'percent' ? 'percent' : 'fixed',
    markup: pick('markupPct'),
    promo: pick('promoPct'),
    vat: text(config?.vatPct),
  };
}

const pricing_key = (f) => JSON.stringify([f.mode, f.transport, f.markup, f.promo]);
const rows_key = (rows) => JSON.stringify(rows ?? null);

// The snapshots of an opening: the product, the configuration, the model
// gallery and fabrics table copies (null when the product has none).
export function edit_snapshots(product, config, gallery, fabrics) {
  const fields = pricing_fields(product, config);
  return {
    base: {
      name: text(product?.name),
      categoryId: text(product?.categoryId),
      description: text(product?.description),
      fullDescription: text(product?.fullDescription),
      lead: lead_of(product),
      firmId: text(product?.firmId),
    },
    pricing: pricing_key(fields),
    vat: fields.vat,
    gallery: gallery ? gallery.join('\n') : null,
    fabrics: fabrics ? rows_key(fabrics) : null,
  };
}

// A fabrics-table price as sent: a text with two decimals, or null.
const price_text = (value) => (value == null ? null : value.toFixed(2));
const non_negative = (value) => value == null || (is_non_negative(value) && Number.isFinite(value));

function fabric_rows(rows) {
  const out = [];
  for (const row of rows) {
    const group = text(row.group).trim();
    if (!group) return { error: 'group is required on every fabrics-table row' };
    if (!non_negative(row.price) || !non_negative(row.promoPrice)) {
      return { error: 'prices in the fabrics table must be non-negative numbers' };
    }
    const surcharge = row.surchargePct;
    if (!(surcharge == null || (typeof surcharge === 'number' && surcharge >= 0 && surcharge <= 100))) {
      return { error: 'surcharge must be 0-100' };
    }
    out.push({ fabricId: row.fabricId, group, price: price_text(row.price), promoPrice: price_text(row.promoPrice), surchargePct: surcharge ?? null });
  }
  return { rows: out };
}

// The steps of a Save, in order, each {kind, args, snapshot}: args are the
// command's arguments by name, snapshot what becomes the part's snapshot once
// the command is accepted. A failed check answers {steps (those before it),
// error}. `form`: name, categoryId, firmId, lead, delta, description,
// fullDescription, mode, transport, markup, promo, vat (texts), gallery
// (paths or null), fabrics (rows or null). `context`: productId, modelId,
// reason (the translated stock reason).
export function edit_save_plan(snapshots, form, context) {
  const steps = [];
  const name = text(form.name).trim();
  if (!name) return { steps, error: 'edit: name is required' };
  let lead = null;
  if (text(form.lead).trim()) {
    lead = read_decimal(form.lead);
    if (!(Number.isInteger(lead) && lead >= 1)) return { steps, error: 'lead time must be a positive whole number of days' };
  }
  let delta = 0;
  if (text(form.delta).trim()) {
    delta = read_decimal(form.delta);
    if (!Number.isInteger(delta)) return { steps, error: 'stock change must be a whole number' };
  }
  const product_id = context.productId;

  const base = {
    name, categoryId: text(form.categoryId), description: text(form.description),
    fullDescription: text(form.fullDescription), lead, firmId: text(form.firmId),
  };
  const was = snapshots.base;
  if (Object.keys(base).some((key) => base[key] !== was[key])) {
    const args = { productId: product_id, name, description: base.description };
    if (base.fullDescription !== was.fullDescription) args.fullDescription = base.fullDescription;
    if (base.categoryId) args.categoryId = base.categoryId;
    if (lead !== null) args.leadTimeDays = lead;
    if (base.firmId) args.firmId = base.firmId;
    steps.push({ kind: 'base', args, snapshot: base });
  }

  const pricing = pricing_key(form);
  if (pricing !== snapshots.pricing) {
    const number = {};
    for (const key of ['transport', 'markup', 'promo']) {
      const typed = text(form[key]).trim();
      number[key] = typed ? read_decimal(typed) : null;
      if (typed && !is_non_negative(number[key])) return { steps, error: 'the price formula fields must be non-negative numbers' };
    }
    steps.push({
      kind: 'pricing',
      args: {
        productId: product_id,
        pricing: { transportMode: form.mode, transportValue: number.transport, markupPct: number.markup, promoPct: number.promo },
      },
      snapshot: pricing,
    });
  }

  const vat_text = text(form.vat);
  if (vat_text !== snapshots.vat) {
    let vat = null;
    if (vat_text.trim()) {
      vat = read_decimal(vat_text);
      if (!is_non_negative(vat)) return { steps, error: 'the price formula fields must be non-negative numbers' };
      if (vat > 100) return { steps, error: 'the percent fields must be 0-100' };
    }
    steps.push({ kind: 'vat', args: { vatPct: vat }, snapshot: vat_text });
  }

  if (delta !== 0) steps.push({ kind: 'stock', args: { productId: product_id, delta, reason: context.reason } });

  if (form.gallery && form.gallery.join('\n') !== snapshots.gallery) {
    if (form.gallery.length > GALLERY_MAX) return { steps, error: 'at most 24 images are allowed' };
    steps.push({ kind: 'gallery', args: { modelId: context.modelId, images: form.gallery.slice() }, snapshot: form.gallery.join('\n') });
  }

  const fabrics = form.fabrics ? rows_key(form.fabrics) : null;
  if (form.fabrics && fabrics !== snapshots.fabrics) {
    if (!context.modelId) return { steps, error: 'the fabrics table belongs to the model — this product has none' };
    if (!form.fabrics.length) return { steps, error: 'the fabrics table cannot be emptied — remove the rows in the master instead' };
    const checked = fabric_rows(form.fabrics);
    if (checked.error) return { steps, error: checked.error };
    steps.push({ kind: 'fabrics', args: { modelId: context.modelId, rows: checked.rows }, snapshot: fabrics });
  }
  return { steps };
}

// The snapshots after an accepted step.
export function accept_step(snapshots, step) {
  if (step.kind === 'stock') return snapshots;
  return { ...snapshots, [step.kind]: step.snapshot };
}

// A fabrics-table cell as typed: null when emptied, the number it denotes,
// else the text itself (refused at Save).
export function fabric_cell_value(typed) {
  const t = text(typed).trim();
  if (!t) return null;
  const number = read_decimal(t);
  return number === null ? t : number;
}
