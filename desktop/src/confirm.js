// Confirmations: the yes/no dialog and the two-click arming of dangerous buttons.
import { translate } from './i18n.js';

const DIALOG = 'wh-category-delete-dialog';
const HEADING = 'wh-category-delete-heading';
const MESSAGE = 'wh-category-delete-msg';
const YES = 'wh-category-delete-yes';
const CANCEL = 'wh-category-delete-cancel';

export const ARM_LAPSE_MS = 4000;

// Asks yes or no in the modal dialog; answers true only for "Yes, delete".
// Cancel, a click on the backdrop and Escape answer false. The heading is
// "Delete category" unless another is given ("Delete" for tenants, products
// and catalog items).
export function confirm_delete(message, heading = 'Delete category') {
  const dialog = document.getElementById(DIALOG);
  const title = document.getElementById(HEADING);
  title.setAttribute('data-i18n', heading);
  title.textContent = translate(heading);
  document.getElementById(MESSAGE).textContent = message ?? '';
  const yes = document.getElementById(YES);
  const cancel = document.getElementById(CANCEL);

  return new Promise((resolve) => {
    let answer = false;
    const on_yes = () => { answer = true; dialog.close(); };
    const on_cancel = () => dialog.close();
    const on_backdrop = (event) => {
      if (event.target !== dialog) return;
      const box = dialog.getBoundingClientRect();
      const inside = event.clientX >= box.left && event.clientX <= box.right
        && event.clientY >= box.top && event.clientY <= box.bottom;
      if (!inside || (box.width === 0 && box.height === 0)) dialog.close();
    };
    const on_escape = (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      dialog.close();
    };
    const on_close = () => {
      yes.removeEventListener('click', on_yes);
      cancel.removeEventListener('click', on_cancel);
      dialog.removeEventListener('click', on_backdrop);
      dialog.removeEventListener('keydown', on_escape);
      dialog.removeEventListener('close', on_close);
      resolve(answer);
    };
    yes.addEventListener('click', on_yes);
    cancel.addEventListener('click', on_cancel);
    dialog.addEventListener('click', on_backdrop);
    dialog.addEventListener('keydown', on_escape);
    dialog.addEventListener('close', on_close);
    dialog.showModal();
  });
}

const lapses = new WeakMap();

function disarm(button) {
  clearTimeout(lapses.get(button));
  lapses.delete(button);
  delete button.dataset.armed;
  button.textContent = button.dataset.label ?? '';
}

// The first click arms the button (its label becomes the armed label); a
// second click within four seconds runs the action; otherwise it disarms.
export function confirm_two_click(button, armed_label, action) {
  if (button.dataset.armed !== '1') {
    button.dataset.armed = '1';
    button.dataset.label = button.textContent;
    button.textContent = armed_label;
    lapses.set(button, setTimeout(() => {
      if (button.dataset.armed === '1') disarm(button);
    }, ARM_LAPSE_MS));
    return;
  }
  disarm(button);
  action();
}
