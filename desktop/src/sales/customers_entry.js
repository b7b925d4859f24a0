// The customers page's entry in the page registry; the page is loaded the
// first time its sidebar item is used.
import { error_text } from '../ui_api.js';
import { translate } from '../i18n.js';
import { register_page } from '../page_registry.js';
import { set_status_error } from '../ui_shell.js';
import { current_model } from '../ui_store.js';

let page = null;
let loading = null;

// Loads the page module once and wires it. A load that fails is forgotten,
// so that the next opening tries again.
export function load_customers_page() {
  loading ??= import('./customers_page.js').then((customers) => {
    customers.wireCustomers();
    page = customers;
    return customers;
  }, (failure) => {
    loading = null;
    throw failure;
  });
  return loading;
}

async function open_customers() {
  const customers = await load_customers_page();
  customers.renderCustomers(current_model());
  customers.show();
}

register_page({
  name: 'customers',
  nav_extra: {
    'nav-customers': () => {
      open_customers().catch((failure) => {
        console.error('customers page: load failed', failure);
        set_status_error(translate('The customers page could not be loaded — {reason}', { reason: error_text(failure) }));
      });
    },
  },
  areas: { customers: (model) => page?.renderCustomers(model) },
  on_language: (model) => page?.renderCustomers(model),
});
