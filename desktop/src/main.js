// The interface's entry: the pages register themselves when imported, then
// the shell starts.
import './signin.js';
import './accounts.js';
import './tenants.js';
import './feed.js';
import './command_queue.js';
import './settings.js';
import './updates.js';
import './warehouse/warehouse_pages.js';
import './sales/orders_entry.js';
import './sales/customers_entry.js';
import './sales/catalog_page.js';
import './sales/order_entry.js';
import './warehouse/price_lists_page.js';
import './warehouse/damask_page.js';
import { bootstrap_ui } from './ui_shell.js';

bootstrap_ui();
