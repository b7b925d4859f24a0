// The cancel dialog of an order: only "Publish cancellation" sends, with the
// trimmed reason; any other close (Close, Escape) sends nothing.
import { cancelOrder, error_text } from '../ui_api.js';
import { translate } from '../i18n.js';
import { set_status_error } from '../ui_shell.js';
import { keep_escape_in } from './elements.js';

const cancel = { wired: false, orderId: null };
const $ = (id) => document.getElementById(id);

async function on_close() {
  const dialog = $('cancel-dialog');
  const orderId = cancel.orderId;
  cancel.orderId = null;
  if (dialog.returnValue !== 'confirm' || orderId === null) return;
  try {
    await cancelOrder(orderId, $('cancel-reason').value.trim());
  } catch (failure) {
    set_status_error(error_text(failure));
  }
}

function wire() {
  cancel.wired = true;
  keep_escape_in($('cancel-dialog')).addEventListener('close', on_close);
}

// Opens the dialog for the order.
export function open_cancel_dialog(orderId) {
  if (!cancel.wired) wire();
  const dialog = $('cancel-dialog');
  cancel.orderId = orderId;
  dialog.returnValue = '';
  $('cancel-order-id').textContent = translate('order {id}', { id: orderId });
  $('cancel-reason').value = '';
  if (!dialog.open) dialog.showModal();
}
