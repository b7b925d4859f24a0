// The interface's one copy of the backend's model. Seeded at start-up,
// replaced by full snapshots, patched by deltas in emit-id order, reloaded
// whole after a gap. A model handed out never changes: every change makes a
// new model object in which changed collections are new lists and unchanged
// ones keep their identity.
import { loadSnapshot } from './ui_api.js';
import { redraw_areas, models_whole } from './page_registry.js';
import { render_status_counts, set_feed_resync } from './ui_shell.js';
import { AREAS, COLLECTIONS, COLLECTION_INDEX, areas_of, merge_delta } from './model_collections.js';

// ---- the store's state ---------------------------------------------------------------

let model = null;
let last_emit_id = null;
let known_revisions = [];
let reload_in_flight = false;
let reload_wanted = false;

// The current model, or null before the first snapshot.
export function current_model() {
  return model;
}

// The emit id of the last snapshot taken in, or null.
export function last_emit() {
  return last_emit_id;
}

// Empties the store, as at load (tests and a page reload).
export function reset_store() {
  model = null;
  last_emit_id = null;
  known_revisions = [];
  reload_in_flight = false;
  reload_wanted = false;
}

// "apply", "drop" or "resync" for an incoming snapshot event.
export function snapshot_emit_decision(last, incoming, full) {
  if (full) return 'apply';
  if (last === null || last === undefined) return 'resync';
  if (incoming <= last) return 'drop';
  if (incoming === last + 1) return 'apply';
  return 'resync';
}

function model_from(collections, source) {
  const next = {};
  for (const { name } of COLLECTIONS) if (collections && name in collections) next[name] = collections[name];
  next.highestSeq = source.highestSeq;
  next.appliedEvents = source.appliedEvents;
  next.revisions = source.revisions;
  return Object.freeze(next);
}

function take_answer(answer) {
  const projection = answer?.projection ?? null;
  model = projection ? model_from(projection, projection) : null;
  known_revisions = projection?.revisions ?? [];
  last_emit_id = answer?.emitId ?? null;
}

// Seeds the store from the `snapshot` answer at start-up.
export function seed_model(answer) {
  take_answer(answer);
}

function is_stale(names, revisions) {
  return names.every((name) => {
    const at = COLLECTION_INDEX.get(name);
    return at !== undefined && (revisions?.[at] ?? 0) <= (known_revisions[at] ?? 0);
  });
}

// The handler of bus://snapshot.
export function on_snapshot_event(payload) {
  const decision = snapshot_emit_decision(last_emit_id, payload?.emitId, payload?.full === true);
  if (decision === 'drop') return;
  if (decision === 'resync') {
    reload_model();
    return;
  }
  last_emit_id = payload.emitId;
  const collections = payload.collections ?? {};
  const row_deltas = payload.rowDeltas ?? {};
  const changed_whole = Object.keys(collections);
  const changed_rows = Object.keys(row_deltas);
  const changed = [...changed_whole, ...changed_rows];
  if (payload.full) {
    model = model_from(collections, payload);
  } else {
    if (changed.length === 0 || is_stale(changed, payload.revisions)) return;
    if (!model) {
      reload_model();
      return;
    }
    const next = { ...model };
    for (const name of changed_whole) if (COLLECTION_INDEX.has(name)) next[name] = collections[name];
    next.highestSeq = payload.highestSeq;
    next.appliedEvents = payload.appliedEvents;
    next.revisions = payload.revisions;
    for (const name of changed_rows) {
      const merged = merge_delta(next, name, row_deltas[name]);
      if (merged !== undefined) next[name] = merged;
    }
    model = Object.freeze(next);
  }
  known_revisions = payload.revisions ?? [];
  render_status_counts(model);
  redraw_areas(areas_of(changed), model);
  if (changed_whole.includes('models')) models_whole(model);
}

// Reloads the whole model; one reload at a time, later requests collapse into
// one more after it.
export async function reload_model() {
  if (reload_in_flight) {
    reload_wanted = true;
    return;
  }
  reload_in_flight = true;
  set_feed_resync(true);
  try {
    const answer = await loadSnapshot();
    take_answer(answer);
    render_status_counts(model);
    redraw_areas(new Set(AREAS), model);
  } catch {
    // The model stays as it was; the next snapshot event decides again.
  } finally {
    reload_in_flight = false;
    set_feed_resync(false);
    if (reload_wanted) {
      reload_wanted = false;
      reload_model();
    }
  }
}
