// The customers page's entry in the page registry; the page is loaded the
// first time its sidebar item is used.
import { register_page } from '../page_registry.js';
import { current_model } from '../ui_store.js';

let page = null;
let loading = null;

export function load_customers_page() {
  loading ??= import('./customers_page.js').then((customers) => {
    customers.wireCustomers();
    page = customers;
    return customers;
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
  nav_extra: { 'nav-customers': () => { open_customers().catch(() => {}); } },
  areas: { customers: (model) => page?.renderCustomers(model) },
  on_language: (model) => page?.renderCustomers(model),
});
