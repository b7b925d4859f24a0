// What the operator chose on product sheets, kept per product id for the run
// of the interface: reopening a product shows its choices again. The maps are
// shared, mutable and never stored.

// product id → Map(option name → chosen value).
export const chosen_options = new Map();

// product id → the chosen fabric variant id.
export const chosen_fabric = new Map();

// product id → the module entries being edited, [{code, side, qty}], in module order.
export const working_composition = new Map();

// The products whose working composition differs from what was last saved or seeded.
export const composition_changed = new Set();

let open = null;

// The product whose sheet is open, or null.
export function open_product() {
  return open;
}

export function set_open_product(product) {
  open = product ?? null;
}

let palette = null;

// The product and family whose module palette is open, or null.
export function palette_context() {
  return palette;
}

export function set_palette_context(context) {
  palette = context ?? null;
}

// Gives the choices of one product (fabric and options) to another, as when a
// configuration product takes over from the product it was saved from.
export function copy_choices(from_id, to_id) {
  if (chosen_fabric.has(from_id)) chosen_fabric.set(to_id, chosen_fabric.get(from_id));
  if (chosen_options.has(from_id)) chosen_options.set(to_id, new Map(chosen_options.get(from_id)));
}

// Forgets every choice and the open product (tests, and a page that starts afresh).
export function reset_sheet_state() {
  chosen_options.clear();
  chosen_fabric.clear();
  working_composition.clear();
  composition_changed.clear();
  open = null;
  palette = null;
}

let sheet_opener = null;

// Sets how a product's sheet is opened; the product sheet sets it when it loads.
export function set_sheet_opener(opener) {
  sheet_opener = typeof opener === 'function' ? opener : null;
}

// Opens the product's sheet, when a sheet is part of the interface.
export function open_sheet_of(product) {
  if (product && sheet_opener) sheet_opener(product);
}
