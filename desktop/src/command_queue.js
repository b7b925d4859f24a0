// The command queue: a copy of the backend's outbox entries, shown as the
// top-bar badge (what waits offline or needs a decision), the list of recent
// commands with Retry and Discard, and a toast when a command is rejected or
// could not be sent. Other pages follow their own commands through
// command_state and on_command_state.
import { discardCommand, listCommands, onCommand, onQueue, retryCommand } from './ui_api.js';
import { format_time, translate } from './i18n.js';
import { register_page } from './page_registry.js';

export const TOAST_MS = 9_000;

export const COMMAND_IDS = Object.freeze([
  'command-toast', 'commands-dialog', 'commands-empty', 'commands-body', 'commands-close',
]);

// Entry id → the last known outbox entry.
export const command_entries = new Map();
// Ids of rejections the operator has seen in the list.
export const seen_rejected = new Set();

const state_listeners = [];
let toast_timer = null;

const el = (id) => document.getElementById(id);

export function queue_counts(entries = command_entries) {
  let queued = 0;
  let failed = 0;
  let rejectedUnseen = 0;
  for (const entry of entries.values()) {
    if (entry.state === 'queued') queued += 1;
    else if (entry.state === 'failed') failed += 1;
    else if (entry.state === 'rejected' && !seen_rejected.has(entry.id)) rejectedUnseen += 1;
  }
  return { queued, failed, rejectedUnseen, attention: failed + rejectedUnseen };
}

// The last known state of a command, or undefined.
export function command_state(id) {
  return command_entries.get(id)?.state;
}

// Calls the listener with each entry once it is stored, and with
// {id, state: "discarded"} when one is discarded.
export function on_command_state(listener) {
  state_listeners.push(listener);
}

function tell(entry) {
  for (const listener of state_listeners) listener(entry);
}

function render_badge() {
  const badge = el('queue-badge');
  const { queued, attention } = queue_counts();
  badge.setAttribute('data-state', attention > 0 ? 'error' : queued > 0 ? 'pending' : 'idle');
  const parts = [];
  if (attention > 0) parts.push(translate('{n} need attention', { n: attention }));
  if (queued > 0) parts.push(translate('{n} queued offline', { n: queued }));
  badge.textContent = parts.length ? parts.join(' · ') : translate('Commands');
  badge.title = translate('Commands waiting to publish or needing a decision — open the list.');
}

function state_text(state) {
  if (state === 'rejected') return translate('Rejected by the service');
  if (state === 'sent') return `${translate('sent')} · ${translate('waiting for the service…')}`;
  return translate(state);
}

function cell(text, cls) {
  const td = document.createElement('td');
  if (cls) td.className = cls;
  td.textContent = text ?? '';
  return td;
}

function action(label, run) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn btn-small';
  button.textContent = translate(label);
  button.addEventListener('click', () => { run().catch(() => {}); });
  return button;
}

// The entries newest first; equal times by id.
export function ordered_entries(entries = command_entries) {
  return [...entries.values()].sort((a, b) => {
    const ta = String(a.createdAt ?? '');
    const tb = String(b.createdAt ?? '');
    if (ta !== tb) return ta < tb ? 1 : -1;
    return String(a.id) < String(b.id) ? -1 : String(a.id) > String(b.id) ? 1 : 0;
  });
}

function entry_row(entry) {
  const tr = document.createElement('tr');
  const status = cell(state_text(entry.state), 'command-state');
  status.setAttribute('data-state', String(entry.state));
  const actions = cell('');
  if (entry.state === 'failed') actions.append(action('Retry', () => retryCommand(entry.id)), ' ');
  if (entry.state === 'failed' || entry.state === 'queued') actions.append(action('Discard', () => discardCommand(entry.id)));
  tr.append(cell(format_time(entry.createdAt)), cell(entry.topic, 'mono'), status, cell(entry.reason ?? ''), actions);
  return tr;
}

export function render_command_queue() {
  render_badge();
  el('commands-body').replaceChildren(...ordered_entries().map(entry_row));
  el('commands-empty').hidden = command_entries.size !== 0;
}

function hide_toast() {
  if (toast_timer !== null) clearTimeout(toast_timer);
  toast_timer = null;
  el('command-toast').hidden = true;
}

function show_toast(entry) {
  const toast = el('command-toast');
  const vars = { command: entry.topic ?? '', reason: entry.reason ?? '' };
  toast.textContent = entry.state === 'failed'
    ? translate('{command} could not be sent: {reason}', vars)
    : translate('{command} was rejected: {reason}', vars);
  toast.hidden = false;
  if (toast_timer !== null) clearTimeout(toast_timer);
  toast_timer = setTimeout(() => {
    toast_timer = null;
    toast.hidden = true;
  }, TOAST_MS);
}

// A bus://command event: an outbox entry, or {id, state: "discarded"}.
export function on_command_event(entry) {
  if (!entry || entry.id === undefined) return;
  if (entry.state === 'discarded') {
    command_entries.delete(entry.id);
    tell({ id: entry.id, state: 'discarded' });
  } else {
    const before = command_entries.get(entry.id)?.state;
    command_entries.set(entry.id, entry);
    tell(entry);
    if ((entry.state === 'rejected' || entry.state === 'failed') && entry.state !== before) show_toast(entry);
  }
  render_command_queue();
}

// Replaces the copy with the backend's list; a failure keeps it as it was.
export async function refresh_commands() {
  const answer = await listCommands();
  const before = new Map(command_entries);
  command_entries.clear();
  for (const entry of Array.isArray(answer) ? answer : []) command_entries.set(entry.id, entry);
  for (const entry of command_entries.values()) {
    if (before.get(entry.id)?.state !== entry.state) tell(entry);
  }
  render_command_queue();
}

function open_commands() {
  for (const entry of command_entries.values()) {
    if (entry.state === 'rejected') seen_rejected.add(entry.id);
  }
  render_command_queue();
  const dialog = el('commands-dialog');
  if (!dialog.open) dialog.showModal();
}

export async function wire_command_queue() {
  el('queue-badge').addEventListener('click', open_commands);
  el('commands-close').addEventListener('click', () => el('commands-dialog').close());
  el('command-toast').addEventListener('click', hide_toast);
  onCommand(on_command_event).catch(() => {});
  await refresh_commands();
}

register_page({
  name: 'commands',
  ids: COMMAND_IDS,
  on_language: render_command_queue,
  start: {
    7: () => { onQueue(() => { refresh_commands().catch(() => {}); }).catch(() => {}); },
    9: wire_command_queue,
  },
});
