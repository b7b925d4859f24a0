// The orders page's entry in the page registry. The page itself is loaded the
// first time its sidebar item is used; until then only the basket exists.
import { translate } from '../i18n.js';
import { register_page } from '../page_registry.js';
import { current_model } from '../ui_store.js';
import { draft_lines } from './draft_basket.js';
import { load_once, opening_action } from './page_loading.js';
import { open_sheet_of } from './sheet_state.js';

let page = null;

// Loads the page module once and wires it; a failed load is tried again at
// the next opening.
export const load_orders_page = load_once(() =>
  Promise.all([import('./orders_page.js'), import('./order_cancel.js')]).then(([orders, cancel]) => {
    orders.initOrders(cancel.open_cancel_dialog);
    page = orders;
    return orders;
  }));

function edit_line(productId) {
  const product = (current_model()?.products ?? []).find((p) => p.productId === productId);
  open_sheet_of(product);
}

async function open_orders() {
  const orders = await load_orders_page();
  orders.showNewOrdersTab();
  orders.onEditDraft(edit_line);
  orders.renderOrders(current_model());
}

function redraw(model) {
  if (!page) return;
  page.settle_from_model(model);
  page.renderOrders(model);
}

register_page({
  name: 'orders',
  nav_extra: {
    'nav-orders': opening_action('orders', open_orders,
      (reason) => translate('The orders page could not be loaded — {reason}', { reason })),
  },
  areas: { orders: redraw },
  on_language: (model) => page?.renderOrders(model),
  unsaved_work: () => draft_lines().length > 0 || page?.deal_unsaved() === true,
});
