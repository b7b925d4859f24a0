// The settings page: About, Language, Invoice numbering and Updates behind
// four tabs.
import { error_text, getAppInfo, setNumberingConfig } from './ui_api.js';
import { current_language, format_time, set_language, translate } from './i18n.js';
import { register_page } from './page_registry.js';
import { last_check_at, manual_update_check, set_update_refresh, snooze_until } from './updates.js';

export const NUMBERING_TYPES = Object.freeze([
  { type: 'invoice', label: 'Invoice' },
  { type: 'proforma', label: 'Proforma' },
  { type: 'credit_notice', label: 'Credit notice' },
  { type: 'debit_notice', label: 'Debit notice' },
]);

const NUMBERING_FIELDS = Object.freeze([
  { field: 'prefix', label: 'Prefix' },
  { field: 'pad', label: 'Pad (digits)' },
  { field: 'startNumber', label: 'Start number' },
]);

const TABS = Object.freeze(['about', 'language', 'numbering', 'updates']);

const NO_UPDATER_HINT = 'release builds embed the updater key and endpoint';
const DEV_BUILD = 'updates are checked only in installed (release) builds — this development build has no updater key or endpoint';

export const SETTINGS_IDS = Object.freeze([
  ...TABS.map((tab) => `general-tab-${tab}`), ...TABS.map((tab) => `general-pane-${tab}`),
  'settings-app-name', 'settings-app-version', 'settings-platform', 'lang-select', 'numbering-table',
  'numbering-body', 'numbering-status', 'numbering-error', 'updater-status', 'updater-last-check',
  'updater-snooze', 'check-update-btn', 'check-error',
]);

const el = (id) => document.getElementById(id);

const settings = {
  app: null,
  last_manual: null,
};

// For tests: forget what the page has learnt.
export function reset_settings() {
  settings.app = null;
  settings.last_manual = null;
}

function whole_number(text, max) {
  if (!/^[0-9]+$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= max ? n : null;
}

// Checks one row: {input} to send, or {error} (an untranslated text).
export function validate_numbering(type, prefix_text, pad_text, start_text) {
  const prefix = String(prefix_text ?? '').trim();
  if ([...prefix].length < 1 || [...prefix].length > 32) return { error: 'The prefix must be 1–32 characters.' };
  const input = { documentType: type, prefix };
  const pad = String(pad_text ?? '').trim();
  if (pad !== '') {
    const n = whole_number(pad, 10);
    if (n === null) return { error: 'Pad must be a whole number between 1 and 10.' };
    input.pad = n;
  }
  const start = String(start_text ?? '').trim();
  if (start !== '') {
    const n = whole_number(start, 1_000_000_000);
    if (n === null) return { error: 'Start number must be a whole number between 1 and 1000000000.' };
    input.startNumber = n;
  }
  return { input };
}

function show_line(id, text) {
  el(id).textContent = text;
  el(id).hidden = !text;
}

export async function save_numbering(type) {
  show_line('numbering-error', '');
  show_line('numbering-status', '');
  const value = (field) => el(`numbering-${type}-${field}`).value;
  const checked = validate_numbering(type, value('prefix'), value('pad'), value('startNumber'));
  if (checked.error) {
    show_line('numbering-error', translate(checked.error));
    return;
  }
  try {
    const answer = await setNumberingConfig(checked.input);
    show_line('numbering-status', translate(answer?.queued === true
      ? 'numbering saved — queued until the bus is back'
      : 'numbering saved — the invoicing register folds it'));
  } catch (failure) {
    show_line('numbering-error', error_text(failure).replace(/^Error: /, ''));
  }
}

function numbering_row({ type, label }) {
  const tr = document.createElement('tr');
  const name = document.createElement('td');
  name.textContent = translate(label);
  name.dataset.i18n = label;
  tr.append(name);
  for (const { field, label: column } of NUMBERING_FIELDS) {
    const td = document.createElement('td');
    const input = document.createElement('input');
    input.id = `numbering-${type}-${field}`;
    input.type = 'text';
    input.className = field === 'prefix' ? 'input mono' : 'input mono numbering-num';
    input.inputMode = field === 'prefix' ? 'text' : 'numeric';
    input.setAttribute('aria-label', `${translate(label)} — ${translate(column)}`);
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        save_numbering(type);
      }
    });
    td.append(input);
    tr.append(td);
  }
  const actions = document.createElement('td');
  const save = document.createElement('button');
  save.type = 'button';
  save.className = 'btn btn-small btn-primary';
  save.dataset.i18n = 'Save';
  save.textContent = translate('Save');
  save.addEventListener('click', () => save_numbering(type));
  actions.append(save);
  tr.append(actions);
  return tr;
}

function relabel_numbering() {
  for (const { type, label } of NUMBERING_TYPES) {
    for (const { field, label: column } of NUMBERING_FIELDS) {
      el(`numbering-${type}-${field}`)?.setAttribute('aria-label', `${translate(label)} — ${translate(column)}`);
    }
  }
}

function chip(text, state) {
  const status = el('updater-status');
  status.textContent = translate(text);
  status.setAttribute('data-state', state);
}

export function render_settings() {
  const app = settings.app;
  const button = el('check-update-btn');
  if (app) {
    el('settings-app-name').textContent = app.name ?? '';
    el('settings-app-version').textContent = `v${app.version ?? ''}`;
    el('settings-platform').textContent = '';
    if (app.updaterConfigured === true) chip('active', 'ok');
    else chip('not configured in this build', 'warn');
    button.disabled = app.updaterConfigured !== true;
    if (button.disabled) button.title = translate(NO_UPDATER_HINT);
    else button.removeAttribute('title');
  }
  const until = snooze_until();
  el('updater-snooze').textContent = until > 0
    ? translate('reminders paused until {time}', { time: format_time(until) })
    : translate('no snooze active');
  const last = last_check_at();
  el('updater-last-check').textContent = translate('last checked: {when}', {
    when: last > 0 ? new Date(last).toLocaleString() : translate('never'),
  });
  const manual = settings.last_manual;
  if (manual && app?.updaterConfigured === true) {
    if (manual.error) {
      chip('check failed', 'err');
      el('check-error').textContent = manual.error;
    } else if (manual.available === true) {
      el('updater-status').textContent = translate('update available: {v}', { v: manual.availableVersion ?? '' });
      el('updater-status').setAttribute('data-state', 'warn');
      el('check-error').textContent = '';
    } else {
      chip('up to date', 'ok');
      el('check-error').textContent = '';
    }
  }
  el('check-error').hidden = !el('check-error').textContent;
}

export async function check_updates_now() {
  const app = settings.app;
  const error = el('check-error');
  if (app && app.updaterConfigured !== true) {
    error.textContent = translate(DEV_BUILD);
    error.hidden = false;
    return;
  }
  const button = el('check-update-btn');
  button.disabled = true;
  error.textContent = '';
  const outcome = await manual_update_check();
  if (outcome.checked) {
    settings.last_manual = outcome.result;
  } else {
    settings.last_manual = {
      available: false, currentVersion: app?.version ?? '', error: outcome.error,
      updaterConfigured: app?.updaterConfigured === true,
    };
    error.textContent = outcome.error;
  }
  button.disabled = false;
  render_settings();
}

export async function load_app_info() {
  settings.app = await getAppInfo();
  render_settings();
}

function select_tab(chosen) {
  for (const tab of TABS) {
    const on = tab === chosen;
    el(`general-tab-${tab}`).setAttribute('data-active', String(on));
    el(`general-tab-${tab}`).setAttribute('aria-selected', String(on));
    el(`general-pane-${tab}`).hidden = !on;
  }
}

export function wire_settings_page() {
  el('check-update-btn').addEventListener('click', () => { check_updates_now(); });
  el('numbering-body').replaceChildren(...NUMBERING_TYPES.map(numbering_row));
  set_update_refresh(render_settings);
  const select = el('lang-select');
  select.value = current_language();
  select.addEventListener('change', () => { set_language(select.value); });
  for (const tab of TABS) el(`general-tab-${tab}`).addEventListener('click', () => select_tab(tab));
  getAppInfo().then((app) => {
    const version = document.getElementById('stat-version');
    if (version) version.textContent = `v${app?.version ?? ''}`;
  }, () => {});
}

register_page({
  name: 'settings',
  ids: SETTINGS_IDS,
  wire: wire_settings_page,
  on_view: (key) => { if (key === 'settings') render_settings(); },
  on_language: () => {
    relabel_numbering();
    el('lang-select').value = current_language();
    render_settings();
  },
  start: { 12: load_app_info },
});
