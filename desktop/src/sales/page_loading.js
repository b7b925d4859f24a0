// The sales pages that are loaded the first time their sidebar item is used.
import { error_text } from '../ui_api.js';
import { set_status_error } from '../ui_shell.js';

// `load` run once, its promise shared by later calls; a load that fails is
// forgotten, so that the next call tries again.
export function load_once(load) {
  let loading = null;
  return () => {
    loading ??= load().catch((failure) => {
      loading = null;
      throw failure;
    });
    return loading;
  };
}

// The sidebar action that opens a page: a page that fails to load is logged
// and shown in the status bar with the text `message(reason)`.
export function opening_action(name, open, message) {
  return () => {
    open().catch((failure) => {
      console.error(`${name} page: load failed`, failure);
      set_status_error(message(error_text(failure)));
    });
  };
}
