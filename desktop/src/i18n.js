// The interface's languages. Every text is written in English and is its own
// key; Bulgarian, the default, comes from one dictionary per namespace. This
// module also formats money, clock times and shortened ids for every page.

export const LANGUAGES = ['bg', 'en'];
export const DEFAULT_LANGUAGE = 'bg';

// The local-storage key that keeps the operator's choice between starts.
export const LANGUAGE_KEY = 'brovask.lang';

// The dictionaries, in load order: a key held by several takes the text of
// the one loaded last.
export const NAMESPACES = [
  'commands', 'common', 'shell', 'accounts', 'catalog', 'company-catalog-edit',
  'customers', 'main', 'orders', 'pricing', 'render', 'settings', 'tenants',
  'updater', 'warehouse',
];

// Texts added after the fifteen were settled; merged after all of them.
const ADDITIONS = 'additions';

// Each dictionary is its own module, fetched only when its language is chosen.
const MODULES = import.meta.glob('./locales/*/*.json', { import: 'default' });

// The markup attributes and what each one sets on its element.
const MARKUP = [
  ['data-i18n', (el, text) => { el.textContent = text; }],
  ['data-i18n-placeholder', (el, text) => { el.setAttribute('placeholder', text); }],
  ['data-i18n-title', (el, text) => { el.setAttribute('title', text); }],
  ['data-i18n-aria-label', (el, text) => { el.setAttribute('aria-label', text); }],
];

function stored_language() {
  try {
    const value = globalThis.localStorage?.getItem(LANGUAGE_KEY);
    return LANGUAGES.includes(value) ? value : DEFAULT_LANGUAGE;
  } catch {
    return DEFAULT_LANGUAGE;
  }
}

let language = stored_language();
let dictionary = Object.create(null);
let latest_load = 0;
const listeners = [];

// Loads the language's dictionaries and makes them the merged one. Resolves
// true once they are in place, false when a later load or switch overtook
// this one (its result is then dropped).
async function load_dictionaries(lang) {
  const load = ++latest_load;
  if (lang === 'en') {
    dictionary = Object.create(null);
    return true;
  }
  const names = [...NAMESPACES, ADDITIONS];
  const settled = await Promise.allSettled(names.map((name) => {
    const module = MODULES[`./locales/${lang}/${name}.json`];
    return module ? module() : Promise.resolve({});
  }));
  if (load !== latest_load || lang !== language) return false;
  const merged = Object.create(null);
  for (const result of settled) {
    if (result.status === 'fulfilled' && result.value) Object.assign(merged, result.value);
  }
  dictionary = merged;
  return true;
}

// The key's text in the current language, every "{name}" of the variables
// replaced by its value, in the order the variables are given.
export function translate(key, variables = {}) {
  let text = dictionary[key] ?? String(key);
  for (const [name, value] of Object.entries(variables ?? {})) {
    text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}

// Sets the document's language and translates every element that carries one
// of the markup attributes.
export function apply_translations() {
  document.documentElement.setAttribute('lang', language);
  for (const [attribute, set] of MARKUP) {
    for (const el of document.querySelectorAll(`[${attribute}]`)) {
      set(el, translate(el.getAttribute(attribute)));
    }
  }
}

// The first step of the start-up: the dictionaries, then the markup's texts.
export async function init_i18n() {
  if (await load_dictionaries(language)) apply_translations();
}

// Switches the interface to the language and keeps the choice. The markup is
// translated again and every listener called, in the order they were added,
// unless another switch came first.
export async function set_language(lang) {
  if (!LANGUAGES.includes(lang) || lang === language) return;
  language = lang;
  try {
    globalThis.localStorage?.setItem(LANGUAGE_KEY, lang);
  } catch {
    // The switch still holds for this session.
  }
  if (!(await load_dictionaries(lang))) return;
  apply_translations();
  for (const listener of listeners) listener(lang);
}

// Adds a callback run after every language switch.
export function on_language_change(callback) {
  listeners.push(callback);
}

export function current_language() {
  return language;
}

const currency_formats = new Map();

function currency_format(code) {
  const key = `${language} ${code}`;
  let format = currency_formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(language, { style: 'currency', currency: code, currencyDisplay: 'code' });
    currency_formats.set(key, format);
  }
  return format;
}

// The amount in the current language's number format with its currency's ISO
// code. A code that is no currency gives two decimals, a space and the code.
export function format_currency(amount, code) {
  try {
    return currency_format(code).format(amount);
  } catch {
    const number = new Intl.NumberFormat(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(amount);
    const label = code == null ? '' : String(code).trim();
    return label ? `${number} ${label}` : number;
  }
}

let time_format = null;

// The local clock time (hh:mm:ss, in the system's own locale) of a time given
// as a Date, milliseconds or a date text; anything else is returned as it is.
export function format_time(value) {
  const readable = value instanceof Date || typeof value === 'number' || (typeof value === 'string' && value !== '');
  if (!readable) return value;
  const time = new Date(value);
  if (Number.isNaN(time.getTime())) return value;
  time_format ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  return time_format.format(time);
}

// The first 8 characters of a longer id, followed by "…".
export function short_id(id) {
  return typeof id === 'string' && id.length > 8 ? `${id.slice(0, 8)}…` : id;
}
