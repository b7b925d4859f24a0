// Language choice, lookups, switching and the shared formatting rules.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Counts how often the dictionaries are fetched: one module stands for all.
const fetched = vi.hoisted(() => ({ count: 0 }));
vi.mock('../src/locales/bg/commands.json', async (original) => {
  const real = await original();
  return {
    get default() {
      fetched.count += 1;
      return real.default;
    },
  };
});

// Replaces the page's storage for one test.
function storage(replacement) {
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
  Object.defineProperty(globalThis, 'localStorage', { configurable: true, ...replacement });
  restore_storage = () => Object.defineProperty(globalThis, 'localStorage', saved);
}
let restore_storage = () => {};

// A fresh module, as at a start of the interface with this stored language.
async function start(stored) {
  vi.resetModules();
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem('brovask.lang', stored);
  return import('../src/i18n.js');
}

beforeEach(() => {
  fetched.count = 0;
  document.documentElement.removeAttribute('lang');
  document.body.replaceChildren();
});

afterEach(() => {
  restore_storage();
  restore_storage = () => {};
});

describe('the language at start', () => {
  it.each([
    ['nothing', 'bg', undefined],
    ['"bg"', 'bg', 'bg'],
    ['"en"', 'en', 'en'],
    ['"de"', 'bg', 'de'],
    ['an empty text', 'bg', ''],
  ])('with %s stored is %s', async (_, expected, stored) => {
    const i18n = await start(stored);
    expect(i18n.current_language()).toBe(expected);
  });

  it('is Bulgarian when the storage cannot be read', async () => {
    storage({
      get() {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    vi.resetModules();
    const i18n = await import('../src/i18n.js');
    expect(i18n.current_language()).toBe('bg');
  });

  it('leaves an unknown stored value until the operator switches', async () => {
    const i18n = await start('de');
    await i18n.init_i18n();
    expect(localStorage.getItem('brovask.lang')).toBe('de');
    expect(i18n.translate('Commands')).toBe('Команди');
    await i18n.set_language('en');
    expect(localStorage.getItem('brovask.lang')).toBe('en');
  });
});

describe('translate', () => {
  it.each([
    ['bg', '{n} need attention', { n: 3 }, '3 искат внимание'],
    ['en', '{n} need attention', { n: 3 }, '3 need attention'],
    ['bg', 'No such text {n}', { n: 3 }, 'No such text 3'],
    ['en', 'No such text {n}', { n: 3 }, 'No such text 3'],
    ['bg', 'downloading… {pct}% ({a} of {b})', { pct: 40, a: '4 MB', b: '10 MB' }, 'теглене… 40% (4 MB от 10 MB)'],
    ['bg', '{a} of {b}', { a: 1 }, '1 от {b}'],
    ['bg', '{a} of {b}', { a: 'x', b: 'y', c: 'z' }, 'x от y'],
    ['bg', 'Version {v} is available', { v: '{v}' }, 'Версия {v} е налична'],
    ['bg', 'constructor', {}, 'constructor'],
  ])('in %s: %s', async (language, key, variables, expected) => {
    const i18n = await start(language);
    await i18n.init_i18n();
    expect(i18n.translate(key, variables)).toBe(expected);
  });

  it('fills every occurrence of a placeholder, variables in the order given', async () => {
    const i18n = await start('en');
    await i18n.init_i18n();
    expect(i18n.translate('{a}-{a}-{b}', { a: '{b}', b: 2 })).toBe('2-2-2');
  });

  it('loads no dictionary in English', async () => {
    const i18n = await start('en');
    await i18n.init_i18n();
    expect(fetched.count).toBe(0);
    expect(i18n.translate('Commands')).toBe('Commands');
    await i18n.set_language('bg');
    expect(fetched.count).toBe(1);
    expect(i18n.translate('Commands')).toBe('Команди');
  });
});

describe('apply_translations', () => {
  const markup = () => {
    const text = Object.assign(document.createElement('button'), { textContent: 'Copied' });
    text.setAttribute('data-i18n', 'Copy');
    const search = document.createElement('input');
    search.setAttribute('data-i18n-placeholder', 'Filter events…');
    search.setAttribute('data-i18n-aria-label', 'Filter the event feed');
    const link = document.createElement('a');
    link.setAttribute('data-i18n-title', 'Show all events in this chain');
    link.textContent = 'kept';
    document.body.append(text, search, link);
    return { text, search, link };
  };

  it('sets each attribute from its key and the document language', async () => {
    const i18n = await start('bg');
    const { text, search, link } = markup();
    await i18n.init_i18n();
    expect(document.documentElement.getAttribute('lang')).toBe('bg');
    expect(text.textContent).toBe('Копирай');
    expect(search.getAttribute('placeholder')).toBe('Филтрирай събития…');
    expect(search.getAttribute('aria-label')).toBe('Филтриране на потока от събития');
    expect(link.getAttribute('title')).toBe('Покажи всички събития в тази верига');
    expect(link.textContent).toBe('kept');

    await i18n.set_language('en');
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    expect(text.textContent).toBe('Copy');
    expect(search.getAttribute('placeholder')).toBe('Filter events…');
  });

  it('puts back the text of an element that a page changed', async () => {
    const i18n = await start('bg');
    const { text } = markup();
    await i18n.init_i18n();
    text.textContent = i18n.translate('Copied');
    expect(text.textContent).toBe('Копирано ✓');
    i18n.apply_translations();
    expect(text.textContent).toBe('Копирай');
  });
});

describe('set_language', () => {
  it('switches, stores the choice and calls the listeners in order', async () => {
    const i18n = await start('bg');
    await i18n.init_i18n();
    const calls = [];
    i18n.on_language_change((lang) => calls.push(['first', lang, i18n.translate('Commands')]));
    i18n.on_language_change((lang) => calls.push(['second', lang]));
    await i18n.set_language('en');
    expect(calls).toEqual([['first', 'en', 'Commands'], ['second', 'en']]);
    expect(localStorage.getItem('brovask.lang')).toBe('en');
    expect(i18n.current_language()).toBe('en');
  });

  it.each([['the current language', 'bg'], ['an unknown language', 'de'], ['nothing', undefined]])(
    'to %s does nothing',
    async (_, lang) => {
      const i18n = await start('bg');
      await i18n.init_i18n();
      const listener = vi.fn();
      i18n.on_language_change(listener);
      await i18n.set_language(lang);
      expect(listener).not.toHaveBeenCalled();
      expect(i18n.current_language()).toBe('bg');
      expect(localStorage.getItem('brovask.lang')).toBe('bg');
    },
  );

  it('switches when the choice cannot be stored', async () => {
    const i18n = await start('bg');
    await i18n.init_i18n();
    storage({
      value: {
        getItem: () => 'bg',
        setItem: () => {
          throw new DOMException('full', 'QuotaExceededError');
        },
      },
    });
    const listener = vi.fn();
    i18n.on_language_change(listener);
    await i18n.set_language('en');
    expect(i18n.current_language()).toBe('en');
    expect(listener).toHaveBeenCalledWith('en');
  });

  // Switches made one after the other without waiting: only the loads still
  // current when they settle apply.
  it.each([
    ['drops a load for a language left before it settled', ['bg', 'en'], 'en', 'Commands'],
    ['keeps only the last of two loads of one language', ['bg', 'en', 'bg'], 'bg', 'Команди'],
  ])('%s', async (_, switches, language, text) => {
    const i18n = await start('en');
    await i18n.init_i18n();
    const calls = [];
    i18n.on_language_change((lang) => calls.push(lang));
    await Promise.all(switches.map((lang) => i18n.set_language(lang)));
    expect(calls).toEqual(switches.slice(1));
    expect(i18n.current_language()).toBe(language);
    expect(i18n.translate('Commands')).toBe(text);
    expect(document.documentElement.getAttribute('lang')).toBe(language);
  });
});

describe('format_currency', () => {
  it.each([
    ['bg', 1234.5, 'EUR', '1234,50\u00a0EUR'],
    ['en', 1234.5, 'EUR', 'EUR\u00a01,234.50'],
    ['bg', 12, 'BGN', '12,00\u00a0BGN'],
    ['bg', 1234.5, 'EURO', '1234,50 EURO'],
    ['en', 1234.5, 'EURO', '1,234.50 EURO'],
    ['en', 3, '', '3.00'],
    ['en', 3, undefined, '3.00'],
  ])('in %s: %s %s', async (language, amount, code, expected) => {
    const i18n = await start(language);
    expect(i18n.format_currency(amount, code)).toBe(expected);
  });

  it('follows a language switch', async () => {
    const i18n = await start('bg');
    await i18n.init_i18n();
    expect(i18n.format_currency(2.5, 'EUR')).toBe('2,50\u00a0EUR');
    await i18n.set_language('en');
    expect(i18n.format_currency(2.5, 'EUR')).toBe('EUR\u00a02.50');
  });
});

describe('format_time', () => {
  it('gives the local clock time with seconds', async () => {
    const i18n = await start('bg');
    // The tests run in Europe/Sofia, two hours ahead of UTC in winter.
    expect(i18n.format_time('2026-12-22T08:05:09Z')).toContain('10:05:09');
    expect(i18n.format_time(Date.UTC(2026, 11, 22, 7, 4, 3))).toContain('09:04:03');
    expect(i18n.format_time(new Date(Date.UTC(2026, 6, 1, 6, 30, 0)))).toContain('09:30:00');
  });

  it.each([['a text', 'yesterday'], ['an empty text', ''], ['nothing', null], ['undefined', undefined], ['NaN', NaN]])(
    'returns %s unchanged',
    async (_, value) => {
      const i18n = await start('bg');
      expect(i18n.format_time(value)).toBe(value);
    },
  );
});

describe('short_id', () => {
  it.each([
    ['0d3f1c2e-8a4b-4c6d-9e0f-1a2b3c4d5e6f', '0d3f1c2e…'],
    ['12345678', '12345678'],
    ['123456789', '12345678…'],
    ['abc', 'abc'],
    ['', ''],
  ])('of %s is %s', async (id, expected) => {
    const i18n = await start('bg');
    expect(i18n.short_id(id)).toBe(expected);
  });
});
