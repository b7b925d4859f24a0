// Work held only in the page's memory that a reload or a restart would lose:
// each page registers a check that answers true while it holds some.
const checks = [];

// Adds a check; the same function registered twice counts once.
export function register_unsaved_work(check) {
  if (typeof check === 'function' && !checks.includes(check)) checks.push(check);
}

// True while any registered check answers true.
export function has_unsaved_work() {
  return checks.some((check) => check() === true);
}
