// The orders page: the list of orders, the draft basket of the "New orders"
// tab with its "Make Order" flow, the order detail with its documents, and
// the cancellation of an order. Loaded on first use; the shell and order
// entry call the operations exported here.
import {
  clear_lines, draft_lines, line_qty, on_draft_change, remove_line, set_line_qty, upsert_line,
} from './draft_basket.js';

// ---- the draft basket ----------------------------------------------------------------

// Puts the line into the basket (replacing the product's line in place);
// false, and nothing changed, for a line that is not in euro.
export function upsertDraft(line) {
  return upsert_line(line);
}

export function removeDraft(productId) {
  remove_line(productId);
}

// Sets the quantity of the product's line; the basket is not drawn again.
export function setDraftQty(productId, qty) {
  set_line_qty(productId, qty);
}

// The quantity the basket holds for the product, or null.
export function draftQtyOf(productId) {
  return line_qty(productId);
}

export function clearDraft() {
  clear_lines();
}

export { draft_lines, on_draft_change };
