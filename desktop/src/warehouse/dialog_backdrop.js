// Dialog helpers of the pages: closing a modal dialog by a click on its
// backdrop, and the dialogs opened without blocking the page.

// The mark of a dialog opened without blocking the page (a report left open
// beside the pages): it does not hold back the redraw of the warehouse pages.
const NON_MODAL = 'data-non-modal';

// Opens the dialog without blocking the page and marks it as such; the mark
// goes when it closes.
export function show_without_blocking(dialog) {
  if (dialog.open) return;
  dialog.setAttribute(NON_MODAL, '');
  dialog.addEventListener('close', () => dialog.removeAttribute(NON_MODAL), { once: true });
  dialog.show();
}

// True while a dialog that blocks the page is open.
export function blocking_dialog_open() {
  return document.querySelector(`dialog[open]:not([${NON_MODAL}])`) !== null;
}

// Closing a modal dialog by a click on its backdrop, outside its box.
export function close_on_backdrop(dialog) {
  dialog.addEventListener('click', (event) => {
    if (event.target !== dialog) return;
    const r = dialog.getBoundingClientRect();
    if (event.clientX < r.left || event.clientX > r.right || event.clientY < r.top || event.clientY > r.bottom) dialog.close();
  });
}
