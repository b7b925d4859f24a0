// The warehouse pages' one entry in the page registry: which renderer draws
// each view, what `wire_warehouse_pages` wires after the shared parts, the
// openers of the product dialogs and the checks for unsaved work.
import { register_page } from '../page_registry.js';
import {
  apply_warehouse_permissions, flow_has_typed_text, forget_drawn_views, set_page_wiring, set_view_renderers,
  set_warehouse_hydrated, set_warehouse_model, set_warehouse_view, wire_warehouse_pages,
} from './page_utils.js';
import { PRODUCT_IDS, render_products, wire_products_page } from './products/products_page.js';
import { CATEGORY_IDS, category_form_has_text, render_categories, wire_categories } from './categories.js';
import { CODE_IDS, code_form_has_text, render_discount_codes, wire_discount_codes } from './discount_codes.js';
import { COUNT_IDS, count_has_entries, render_count, wire_inventory_count } from './inventory_count.js';
import {
  STOCK_IDS, render_movements, render_report, render_transfers, wire_movement_search,
} from './stock_pages.js';
import { NEW_PRODUCT_IDS, new_product_has_edits, open_new_product, wire_new_product_dialog } from './products/new_product_dialog.js';
import {
  PRODUCT_EDIT_IDS, open_product_edit, product_edit_has_edits, wire_product_edit_dialog,
} from './products/product_edit_dialog.js';
import { RECORD_EDITOR_IDS, record_editor_has_edits } from './catalog_publishing.js';
import { CATALOG_IDS, renderCompanyCatalogs, wireCatalogsPage, wireCompanyItemDialog } from './company_catalogs.js';

// The renderer of each view key; each gets the model.
const VIEW_RENDERERS = Object.freeze({
  'wh-products': render_products,
  'wh-transfers': render_transfers,
  'wh-movements': render_movements,
  'wh-count': render_count,
  'wh-report': render_report,
  'wh-categories': render_categories,
  'wh-fabrics': renderCompanyCatalogs,
  'wh-codes': render_discount_codes,
});

// The product dialogs that the products page opens: the edit dialog of a
// product ("Edit" in its row menu) and the new-product dialog
// (`warehouse-new-btn`).
export const PRODUCT_OPENERS = Object.freeze({
  edit: open_product_edit,
  create: open_new_product,
});

// Wired once, in this order, after the row-action dialog and the menu's
// document handlers: the company item dialog and the fabrics search, the
// products page, the new-product and edit dialogs, the movements search, the
// inventory count, the categories and discount-code forms.
const PAGE_WIRING = Object.freeze([
  wireCompanyItemDialog,
  wireCatalogsPage,
  () => wire_products_page(PRODUCT_OPENERS),
  wire_new_product_dialog,
  wire_product_edit_dialog,
  wire_movement_search,
  wire_inventory_count,
  wire_categories,
  wire_discount_codes,
]);

// Work that a reload would lose: typed text in the row-action dialog, then
// each page's own check (a create form with typed text, a count with entries).
const UNSAVED_CHECKS = Object.freeze([
  flow_has_typed_text,
  category_form_has_text,
  code_form_has_text,
  count_has_entries,
  new_product_has_edits,
  product_edit_has_edits,
  record_editor_has_edits,
]);

const FLOW_IDS = ['flow-dialog', 'flow-title', 'flow-form', 'flow-error'];

set_view_renderers(VIEW_RENDERERS);
set_page_wiring(PAGE_WIRING);

register_page({
  name: 'warehouse',
  ids: [...FLOW_IDS, ...PRODUCT_IDS, ...NEW_PRODUCT_IDS, ...PRODUCT_EDIT_IDS, ...RECORD_EDITOR_IDS, ...CATALOG_IDS, ...STOCK_IDS,
    ...COUNT_IDS, ...CATEGORY_IDS, ...CODE_IDS],
  wire: wire_warehouse_pages,
  areas: { warehouse: set_warehouse_model },
  on_language: forget_drawn_views,
  on_view: (key) => {
    if (key.startsWith('wh-')) set_warehouse_view(key);
  },
  on_hydrated: set_warehouse_hydrated,
  apply_permissions: apply_warehouse_permissions,
  unsaved_work: () => UNSAVED_CHECKS.some((check) => check() === true),
});
