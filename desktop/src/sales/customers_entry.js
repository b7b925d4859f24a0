// The customers page's entry in the page registry; the page is loaded the
// first time its sidebar item is used.
import { translate } from '../i18n.js';
import { register_page } from '../page_registry.js';
import { current_model } from '../ui_store.js';
import { load_once, opening_action } from './page_loading.js';

let page = null;

// Loads the page module once and wires it; a failed load is tried again at
// the next opening.
export const load_customers_page = load_once(() =>
  import('./customers_page.js').then((customers) => {
    customers.wireCustomers();
    page = customers;
    return customers;
  }));

async function open_customers() {
  const customers = await load_customers_page();
  customers.renderCustomers(current_model());
  customers.show();
}

register_page({
  name: 'customers',
  nav_extra: {
    'nav-customers': opening_action('customers', open_customers,
      (reason) => translate('The customers page could not be loaded — {reason}', { reason })),
  },
  areas: { customers: (model) => page?.renderCustomers(model) },
  on_language: (model) => page?.renderCustomers(model),
});
