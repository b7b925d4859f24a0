// When to look for a release and how to offer it: a check 15 s after start-up
// and every 6 hours, a dialog with a 10-second countdown that installs by
// itself, a one-hour snooze during which a found release only notifies, and
// the manual check of the settings page.
import {
  checkForUpdate, error_text, installUpdate, notifyUpdateAvailable, onUpdateProgress,
} from './ui_api.js';
import { translate } from './i18n.js';
import { register_page } from './page_registry.js';
import { has_unsaved_work } from './unsaved_work.js';

export const SNOOZE_KEY = 'brovask.snoozeUntil';
export const LAST_CHECK_KEY = 'brovask.lastCheckAt';
export const SNOOZE_MS = 3_600_000;
export const COUNTDOWN_MS = 10_000;
export const TICK_MS = 100;
export const FIRST_CHECK_MS = 15_000;
export const CHECK_EVERY_MS = 21_600_000;

export const UPDATE_IDS = Object.freeze([
  'update-dialog', 'update-dialog-title', 'update-ring', 'update-countdown', 'update-headline', 'update-notes',
  'update-progress-wrap', 'update-progress-bar', 'update-progress-label', 'update-error', 'update-install-btn',
  'update-snooze-btn', 'update-hint',
]);

const el = (id) => document.getElementById(id);

let in_flight = false;
let countdown = null;
let refresh = () => {};

function stored_number(key) {
  try {
    const value = Number(globalThis.localStorage?.getItem(key) ?? NaN);
    return Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

function store(key, value) {
  try {
    globalThis.localStorage?.setItem(key, String(value));
  } catch {
    // Kept for this session only.
  }
}

// The end of the current snooze in milliseconds, or 0 when none is active.
export function snooze_until() {
  const until = stored_number(SNOOZE_KEY);
  return until > Date.now() ? until : 0;
}

// The time of the last answered check, 0 when there was none.
export function last_check_at() {
  return stored_number(LAST_CHECK_KEY);
}

// The settings page's redraw, run after a snooze and after each answered check.
export function set_update_refresh(callback) {
  refresh = typeof callback === 'function' ? callback : () => {};
}

export function format_bytes(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / (1024 * 1024)).toFixed(1)} MB`;
}

export async function run_update_check() {
  if (in_flight) throw new Error(translate('update check already in progress'));
  in_flight = true;
  try {
    const result = await checkForUpdate();
    store(LAST_CHECK_KEY, Date.now());
    refresh();
    return result;
  } finally {
    in_flight = false;
  }
}

export function snooze_updates() {
  store(SNOOZE_KEY, Date.now() + SNOOZE_MS);
  refresh();
}

function set_phase(phase) {
  el('update-dialog').dataset.phase = phase;
  el('update-install-btn').disabled = phase === 'installing';
}

function stop_countdown() {
  if (countdown !== null) clearInterval(countdown);
  countdown = null;
}

function tick(started) {
  const remaining = Math.max(0, COUNTDOWN_MS - (Date.now() - started));
  el('update-ring').style.setProperty('--p', String(100 - (remaining / COUNTDOWN_MS) * 100));
  el('update-countdown').textContent = String(Math.ceil(remaining / 1000));
  if (remaining > 0) return;
  stop_countdown();
  // A restart would lose work held only in this page: then the offer waits
  // for the operator.
  if (has_unsaved_work()) {
    el('update-hint').hidden = true;
    return;
  }
  install_now();
}

function start_countdown() {
  stop_countdown();
  el('update-install-btn').disabled = false;
  el('update-snooze-btn').disabled = false;
  el('update-hint').hidden = false;
  const started = Date.now();
  countdown = setInterval(() => tick(started), TICK_MS);
  tick(started);
}

export function offer_update(result) {
  el('update-headline').textContent = translate('Version {v} is available', { v: result?.availableVersion ?? '' });
  const notes = typeof result?.notes === 'string' ? result.notes.trim() : '';
  el('update-notes').textContent = notes || translate('Your current version is {v}.', { v: result?.currentVersion ?? '' });
  set_phase('offering');
  el('update-progress-wrap').hidden = true;
  el('update-error').textContent = '';
  const dialog = el('update-dialog');
  if (!dialog.open) dialog.showModal();
  start_countdown();
}

function fail_install(text) {
  set_phase('error');
  el('update-error').textContent = text;
}

export async function install_now() {
  stop_countdown();
  set_phase('installing');
  el('update-progress-wrap').hidden = false;
  el('update-progress-label').textContent = translate('downloading…');
  try {
    await installUpdate();
    fail_install(translate('install finished but the app did not restart'));
  } catch (failure) {
    fail_install(error_text(failure));
  }
}

export function show_progress(progress) {
  const received = Number(progress?.received ?? 0);
  const total = progress?.total;
  const label = el('update-progress-label');
  if (typeof total === 'number' && total > 0) {
    const pct = Math.min(100, Math.round((received / total) * 100));
    el('update-progress-bar').style.width = `${pct}%`;
    label.textContent = translate('downloading… {pct}% ({a} of {b})', {
      pct, a: format_bytes(received), b: format_bytes(total),
    });
  } else {
    label.textContent = translate('downloading… {n}', { n: format_bytes(received) });
  }
}

function notify(result) {
  notifyUpdateAvailable(result?.availableVersion ?? '').catch(() => {});
}

async function scheduled_check() {
  let result;
  try {
    result = await run_update_check();
  } catch {
    return;
  }
  if (result?.available !== true) return;
  if (snooze_until() > 0) notify(result);
  else offer_update(result);
}

// The settings page's check: {checked: true, result} or {checked: false, error}.
export async function manual_update_check() {
  try {
    const result = await run_update_check();
    if (result?.available === true) {
      if (snooze_until() > 0) notify(result);
      else offer_update(result);
    }
    return { checked: true, result };
  } catch (failure) {
    return { checked: false, error: error_text(failure) };
  }
}

function close_with_snooze() {
  stop_countdown();
  snooze_updates();
  el('update-dialog').close();
}

export function start_updater() {
  onUpdateProgress(show_progress).catch(() => {});
  el('update-install-btn').addEventListener('click', () => { install_now(); });
  el('update-snooze-btn').addEventListener('click', close_with_snooze);
  el('update-dialog').addEventListener('cancel', (event) => {
    if (el('update-dialog').dataset.phase !== 'offering') return;
    event.preventDefault();
    close_with_snooze();
  });
  setTimeout(scheduled_check, FIRST_CHECK_MS);
  setInterval(scheduled_check, CHECK_EVERY_MS);
}

register_page({
  name: 'updater',
  ids: UPDATE_IDS,
  start: { 13: start_updater },
});
