// The live feed: every fact the bus session ingests, newest first, with a
// text filter, the applied/observed choice, chains folded by correlation id,
// pause, the rate of the last minute, the export of the matching envelopes
// and a detail dialog. Nothing here sends a command.
import { onFeed } from './ui_api.js';
import { format_time, translate } from './i18n.js';
import { register_page } from './page_registry.js';

// Rows drawn at most, and the size the buffer is trimmed to.
export const FEED_SHOWN = 250;
const FEED_KEPT = 2 * FEED_SHOWN;
const RATE_WINDOW_MS = 60_000;
const RELEASE_AFTER_MS = 30_000;

export const FEED_IDS = Object.freeze([
  'feed-heading', 'feed-count', 'feed-rate', 'feed-search', 'feed-applied', 'feed-group', 'feed-pause',
  'feed-export', 'feed-resync', 'feed-list', 'feed-event-dialog', 'feed-event-json', 'feed-event-copy',
  'feed-event-close',
]);

// Oldest first.
export const feed_buffer = [];

export const feed_state = {
  text: '',
  applied: 'all',
  group: false,
  paused: false,
  expanded: new Set(),
};

let current_buffer = feed_buffer;
let frame_pending = false;

const el = (id) => document.getElementById(id);

// Appends one item; past twice the shown size only the newest shown-size
// items stay. One redraw is scheduled for the next frame.
export function feed_append(buffer, item) {
  buffer.push(item);
  if (buffer.length > FEED_KEPT) buffer.splice(0, buffer.length - FEED_SHOWN);
  if (frame_pending) return;
  frame_pending = true;
  requestAnimationFrame(() => {
    frame_pending = false;
    if (!feed_state.paused) render_feed(buffer);
  });
}

function item_text(item) {
  const e = item?.envelope ?? {};
  const data = JSON.stringify(e.data ?? null);
  return [e.type, e.source, e.id, e.correlationId ?? '', data].join(' ').toLowerCase();
}

// Whether the item passes the applied choice and the filter text.
export function feed_matches(state, item) {
  if (state.applied === 'applied' && item.applied === false) return false;
  if (state.applied === 'observed' && item.applied === true) return false;
  const text = String(state.text ?? '').trim().toLowerCase();
  if (!text) return true;
  return item_text(item).includes(text);
}

function rate(buffer, now) {
  let n = 0;
  for (const item of buffer) {
    const at = Date.parse(item?.envelope?.occurredAt);
    if (Number.isFinite(at) && now - at < RATE_WINDOW_MS) n += 1;
  }
  return n;
}

const short8 = (text) => String(text ?? '').slice(0, 8);

function span(cls, text) {
  const s = document.createElement('span');
  s.className = cls;
  s.textContent = text;
  return s;
}

function row_shell(classes, applied, on_open) {
  const li = document.createElement('li');
  li.className = classes;
  li.setAttribute('data-applied', String(applied));
  li.tabIndex = 0;
  li.setAttribute('role', 'button');
  li.addEventListener('click', on_open);
  li.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      on_open();
    }
  });
  return li;
}

function head(type, badge, seq, time) {
  const div = document.createElement('div');
  div.className = 'feed-head';
  div.append(span('feed-type', type), ' ', span('badge feed-ver feed-version', badge), ' ',
    span('feed-seq', `#${seq}`), ' ', span('feed-time', format_time(time)));
  return div;
}

function meta(text) {
  const div = document.createElement('div');
  div.className = 'feed-meta';
  div.textContent = text;
  return div;
}

function item_row(item) {
  const e = item.envelope ?? {};
  const li = row_shell('feed-item feed-row', item.applied === true, () => open_feed_event(item));
  const parts = [e.source, short8(e.id)];
  if (e.correlationId) parts.push(`↳ ${short8(e.correlationId)}`);
  if (item.applied !== true) parts.push(translate('observed only'));
  li.append(head(e.type, `v${e.version}`, item.streamSequence, e.occurredAt), meta(parts.join(' · ')));
  return li;
}

function group_row(chain) {
  const first = chain[0].envelope ?? {};
  const last = chain[chain.length - 1];
  const correlation = first.correlationId;
  const li = row_shell('feed-item feed-row feed-group', chain.every((i) => i.applied === true), () => {
    feed_state.expanded.add(correlation);
    render_feed(current_buffer);
  });
  li.title = translate('Show all events in this chain');
  const types = [...new Set(chain.map((i) => i.envelope?.type))];
  li.append(head(first.type, `+${chain.length - 1}`, last.streamSequence, first.occurredAt), meta(types.join(' → ')));
  return li;
}

function rows_of(window) {
  if (!feed_state.group) return window.map(item_row);
  const chains = new Map();
  for (const item of window) {
    const id = item.envelope?.correlationId;
    if (!id) continue;
    if (!chains.has(id)) chains.set(id, []);
    chains.get(id).push(item);
  }
  const rows = [];
  const drawn = new Set();
  for (const item of window) {
    const id = item.envelope?.correlationId;
    const chain = id ? chains.get(id) : null;
    if (!chain || chain.length === 1 || feed_state.expanded.has(id)) {
      rows.push(item_row(item));
    } else if (!drawn.has(id)) {
      drawn.add(id);
      rows.push(group_row(chain));
    }
  }
  return rows;
}

// Redraws the whole panel from the buffer.
export function render_feed(buffer) {
  current_buffer = buffer;
  el('feed-rate').textContent = translate('{n}/min', { n: rate(buffer, Date.now()) });
  const pause = el('feed-pause');
  pause.textContent = translate(feed_state.paused ? 'Resume' : 'Pause');
  pause.setAttribute('data-active', String(feed_state.paused));

  const matching = buffer.filter((item) => feed_matches(feed_state, item));
  const window = matching.slice(-FEED_SHOWN);
  el('feed-list').replaceChildren(...rows_of(window).reverse());
  el('feed-count').textContent = matching.length === buffer.length
    ? String(buffer.length) : `${window.length}/${buffer.length}`;
}

// Shows the item's envelope in the detail dialog.
export function open_feed_event(item) {
  el('feed-event-json').textContent = JSON.stringify(item.envelope, null, 2);
  const dialog = el('feed-event-dialog');
  if (!dialog.open) dialog.showModal();
}

// The export's file name for a moment: event-feed-<ISO time, ":" and "." as "-">.jsonl.
export function feed_export_name(now = new Date()) {
  return `event-feed-${now.toISOString().replace(/[:.]/g, '-')}.jsonl`;
}

// The matching envelopes of the whole buffer, oldest first, one compact JSON
// line each, ending with a line feed.
export function feed_export_text(buffer, state = feed_state) {
  const lines = buffer.filter((item) => feed_matches(state, item)).map((item) => JSON.stringify(item.envelope));
  return `${lines.join('\n')}\n`;
}

// Offers the export as a download.
export function export_feed() {
  const blob = new Blob([feed_export_text(current_buffer)], { type: 'application/jsonl' });
  const address = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = address;
  link.download = feed_export_name();
  document.body.append(link);
  link.click();
  link.remove();
  // The window fetches the data after this event turn; the address lives until then.
  setTimeout(() => URL.revokeObjectURL(address), RELEASE_AFTER_MS);
}

async function copy_event() {
  const button = el('feed-event-copy');
  try {
    await navigator.clipboard.writeText(el('feed-event-json').textContent);
    button.textContent = translate('Copied');
  } catch {
    // A failed write leaves the label as it is.
  }
}

function redraw() {
  render_feed(current_buffer);
}

export function wire_feed() {
  el('feed-search').addEventListener('input', (event) => {
    feed_state.text = event.target.value;
    redraw();
  });
  el('feed-applied').addEventListener('change', (event) => {
    feed_state.applied = event.target.value;
    redraw();
  });
  el('feed-group').addEventListener('change', (event) => {
    feed_state.group = event.target.checked;
    redraw();
  });
  el('feed-pause').addEventListener('click', () => {
    feed_state.paused = !feed_state.paused;
    redraw();
  });
  el('feed-export').addEventListener('click', export_feed);
  el('feed-event-close').addEventListener('click', () => el('feed-event-dialog').close());
  el('feed-event-copy').addEventListener('click', copy_event);
}

// Items of a bus event, in order.
function take_feed_event(items) {
  for (const item of Array.isArray(items) ? items : []) feed_append(feed_buffer, item);
}

// The start-up fill: the snapshot's recent items, unchanged and untrimmed.
function fill_from_snapshot({ answer }) {
  const recent = Array.isArray(answer?.recent) ? answer.recent : [];
  feed_buffer.push(...recent);
  render_feed(feed_buffer);
}

register_page({
  name: 'feed',
  ids: FEED_IDS,
  wire: wire_feed,
  on_language: () => render_feed(current_buffer),
  start: {
    7: () => { onFeed(take_feed_event).catch(() => {}); },
    10: fill_from_snapshot,
  },
});
