// Republishing company catalogs: each change is made to the newest copy of
// a firm's catalog (the one this interface last published, else the model's
// row) and published whole; the copies follow their commands' outcomes.
// Also the loader of the record editor, which every catalog change uses.
import { translate } from '../i18n.js';
import { whCompanyCatalogPublish } from '../ui_api.js';
import { command_state, on_command_state } from '../command_queue.js';
import { show_toast } from './page_utils.js';
import { catalog_copies } from './catalog_copies.js';

// The record editor's elements.
export const RECORD_EDITOR_IDS = Object.freeze([
  'company-edit-dialog', 'company-edit-title', 'company-edit-subtitle', 'company-edit-meta', 'company-edit-form',
  'company-edit-fields', 'company-edit-error', 'company-edit-cancel', 'company-edit-save', 'company-edit-close-x',
]);

const copies = catalog_copies(command_state);
let following = false;

// The record editor, loaded the first time it is needed.
export async function load_record_editor() {
  const module = await import('./company-catalog-edit.js');
  return module.openCompanyEditDialog;
}

// True while the record editor is open with a change made.
export function record_editor_has_edits() {
  const dialog = document.getElementById('company-edit-dialog');
  return Boolean(dialog?.open) && dialog.dataset.edited === '1';
}

// The newest copy of a firm's catalog (a deep copy); a copy whose fact has
// come back in `row` gives way to it first.
export function newest_catalog(row) {
  copies.on_rows([row]);
  return copies.base(row);
}

// Republishes a firm's catalog with a change made to its newest copy;
// `change(catalog)` answers false when there is nothing to send. Answers
// whether a command was sent.
export async function republish_catalog(row, change) {
  const catalog = newest_catalog(row);
  if (change(catalog) === false) return false;
  const receipt = await whCompanyCatalogPublish(catalog);
  copies.published(catalog, receipt?.id, row);
  return true;
}

// The catalog rows of a new model: copies whose fact came back give way.
export function note_catalog_rows(rows) {
  copies.on_rows(rows);
}

// Forgets a firm's copy (its catalog was deleted).
export function forget_catalog_copy(firm) {
  copies.forget(firm);
}

// Follows the outcomes of the catalogs' commands (once); a refused or
// discarded one drops its copy, and a refusal's reason is shown.
export function follow_catalog_commands() {
  if (following) return;
  following = true;
  on_command_state((entry) => {
    const firm = copies.on_state(entry);
    if (firm !== undefined && entry.reason) {
      show_toast(translate('catalog change not applied — {reason}', { reason: entry.reason }), 'err');
    }
  });
}
