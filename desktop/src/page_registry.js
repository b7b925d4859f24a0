// The pages the shell knows. Each page module registers one entry when it is
// imported; the shell drives the registered ones and skips any page that is
// not part of the build.
//
// An entry, every member but `name` optional:
//   name               the page's name (see PAGE_ORDER)
//   ids                element ids the page needs; a missing one stops the load
//   wire()             wires the page once (start-up step 3; order entry at step 6)
//   areas              {area → redraw(model)}: redrawn when their collections change
//   on_language(model) redraws the page's own texts after a language switch
//   apply_permissions(state)   shows and hides what the sign-in state allows
//   view_condition(key)        false keeps the view of the key hidden
//   on_view(key)               the view of the key was just shown
//   on_hydrated(flag)          the projection's first replay is (or is not yet) done
//   on_models_whole(model)     the models collection arrived whole
//   nav_extra          {sidebar entry id → action} run after the entry opens its view
//   start              {step → hook(context)} for start-up steps 4, 7, 9, 10, 12 and 13
//   unsaved_work()     true while the page holds work that a reload would lose;
//                      registered with unsaved_work.js when the page is wired

import { register_unsaved_work } from './unsaved_work.js';

// The order in which the shell drives pages: wiring, permissions and drawing
// follow it; pages not named here come after, in the order they registered.
export const PAGE_ORDER = Object.freeze([
  'settings', 'damask', 'feed', 'sign-in', 'accounts', 'tenants', 'warehouse', 'pricelists', 'publish',
  'catalog', 'order-entry', 'commands', 'updater', 'orders', 'customers',
]);

// Pages wired at step 6 instead of step 3.
const WIRED_LATE = new Set(['order-entry']);

const pages = [];

function rank(page) {
  const at = PAGE_ORDER.indexOf(page.name);
  return at === -1 ? PAGE_ORDER.length : at;
}

// Adds a page; a second entry under the same name replaces the first.
export function register_page(entry) {
  if (!entry || typeof entry.name !== 'string' || !entry.name) throw new Error('a page needs a name');
  const at = pages.findIndex((page) => page.name === entry.name);
  if (at !== -1) pages.splice(at, 1);
  pages.push(entry);
  pages.sort((a, b) => rank(a) - rank(b));
}

// The registered pages, in driving order.
export function registered_pages() {
  return pages.slice();
}

// Forgets every page (tests).
export function clear_pages() {
  pages.length = 0;
}

// Every element id the registered pages need.
export function page_ids() {
  return pages.flatMap((page) => page.ids ?? []);
}

// Wires the pages of start-up step 3 or step 6.
export function wire_pages(step) {
  for (const page of pages) {
    const late = WIRED_LATE.has(page.name);
    if ((step === 6) !== late) continue;
    if (page.wire) page.wire();
    if (page.unsaved_work) register_unsaved_work(page.unsaved_work);
  }
}

// Runs the start-up hooks of a step in page order; waits for what they answer.
export async function run_start_hooks(step, context) {
  for (const page of pages) {
    const hook = page.start?.[step];
    if (hook) await hook(context);
  }
}

// Redraws each named area once per registered handler, with the whole model.
export function redraw_areas(areas, model) {
  for (const page of pages) {
    if (!page.areas) continue;
    for (const area of areas) page.areas[area]?.(model);
  }
}

export function apply_page_permissions(state) {
  for (const page of pages) page.apply_permissions?.(state);
}

// False when a page keeps the view of the key hidden.
export function view_allowed(key) {
  return pages.every((page) => page.view_condition?.(key) !== false);
}

export function notify_view(key) {
  for (const page of pages) page.on_view?.(key);
}

export function notify_hydrated(flag) {
  for (const page of pages) page.on_hydrated?.(flag);
}

export function models_whole(model) {
  for (const page of pages) page.on_models_whole?.(model);
}

export function notify_language(model) {
  for (const page of pages) page.on_language?.(model);
}

// The actions that pages attach to a sidebar entry, in page order.
export function nav_extras(entry_id) {
  return pages.map((page) => page.nav_extra?.[entry_id]).filter(Boolean);
}

export function has_unsaved_work() {
  return pages.some((page) => page.unsaved_work?.() === true);
}
