// The draft basket: the lines order entry puts together before an order is
// made, at most one per product, in the order they were first added. It lives
// in memory only and is empty when the interface starts.
import { is_euro } from './euro.js';

const lines = [];
const listeners = [];

// The lines, in basket order (a copy).
export function draft_lines() {
  return lines.slice();
}

function changed() {
  for (const listener of listeners) listener();
}

// Calls the listener after every change of the basket but a quantity set.
export function on_draft_change(listener) {
  listeners.push(listener);
}

// Replaces the line of the same product in place or appends it. Only lines in
// euro (or without a currency) are taken: the deal is made in euro, so any
// other line answers false and changes nothing.
export function upsert_line(line) {
  if (!line || typeof line.productId !== 'string' || !is_euro(line.currency)) return false;
  const at = lines.findIndex((l) => l.productId === line.productId);
  if (at === -1) lines.push({ ...line });
  else lines[at] = { ...line };
  changed();
  return true;
}

export function remove_line(productId) {
  const at = lines.findIndex((l) => l.productId === productId);
  if (at !== -1) lines.splice(at, 1);
  changed();
}

// Removes the lines of these products that still hold the very line given
// (a line replaced since then stays).
export function remove_lines(taken) {
  for (const line of taken) {
    const at = lines.findIndex((l) => l.productId === line.productId);
    if (at !== -1 && same_line(lines[at], line)) lines.splice(at, 1);
  }
  changed();
}

function same_line(a, b) {
  return a.productId === b.productId && a.qty === b.qty && a.price === b.price
    && a.name === b.name && a.variant === b.variant && a.fabric === b.fabric && a.currency === b.currency;
}

export function set_line_qty(productId, qty) {
  const line = lines.find((l) => l.productId === productId);
  if (line) line.qty = qty;
}

// The quantity of the product's line, or null.
export function line_qty(productId) {
  return lines.find((l) => l.productId === productId)?.qty ?? null;
}

export function clear_lines() {
  lines.length = 0;
  changed();
}
