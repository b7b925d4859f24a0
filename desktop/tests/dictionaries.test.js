// The Bulgarian dictionaries as files: their shape, the texts other pages
// rely on, the keys shared between namespaces, and every key the interface
// uses being translated.
import { beforeAll, describe, expect, it } from 'vitest';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { NAMESPACES, init_i18n, translate } from '../src/i18n.js';

const DESKTOP = join(dirname(fileURLToPath(import.meta.url)), '..');
const LOCALE = join(DESKTOP, 'src/locales/bg');
const FIXED = JSON.parse(readFileSync(join(DESKTOP, 'tests/fixtures/fixed_translations.json'), 'utf8'));

const raw = (name) => readFileSync(join(LOCALE, `${name}.json`), 'utf8');
const dictionary = (name) => JSON.parse(raw(name));
const DICTIONARIES = Object.fromEntries(NAMESPACES.map((name) => [name, dictionary(name)]));
const ADDITIONS = dictionary('additions');
const ALL = [...NAMESPACES, 'additions'];

const placeholders = (text) => [...text.matchAll(/\{[^{}]*\}/g)].map((m) => m[0]).sort();
const without_placeholders = (text) => text.replace(/\{[^{}]*\}/g, '');
const LATIN = /[A-Za-z]/;
const CYRILLIC = /\p{Script=Cyrillic}/u;

// Every key with the namespaces that hold it and their texts, in load order.
function holders() {
  const found = new Map();
  for (const name of NAMESPACES) {
    for (const [key, text] of Object.entries(DICTIONARIES[name])) {
      if (!found.has(key)) found.set(key, []);
      found.get(key).push([name, text]);
    }
  }
  return found;
}

describe('each dictionary file', () => {
  it.each(ALL)('%s is a flat object of texts, each key once', (name) => {
    const text = raw(name);
    const parsed = JSON.parse(text);
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    for (const value of Object.values(parsed)) expect(typeof value).toBe('string');
    // JSON.parse keeps the last of repeated keys; count the keys as written.
    const written = [...text.matchAll(/^\s*("(?:[^"\\]|\\.)*")\s*:/gm)].map((m) => JSON.parse(m[1]));
    expect(written.length).toBe(Object.keys(parsed).length);
  });

  it.each(ALL)('%s keeps the placeholders of every key', (name) => {
    const wrong = Object.entries(dictionary(name))
      .filter(([key, text]) => placeholders(key).join() !== placeholders(text).join());
    expect(wrong).toEqual([]);
  });
});

describe('the fifteen namespaces', () => {
  it('hold their entries', () => {
    const sizes = Object.fromEntries(NAMESPACES.map((name) => [name, Object.keys(DICTIONARIES[name]).length]));
    expect(sizes).toEqual({
      commands: 18, common: 64, shell: 208, accounts: 10, catalog: 18, 'company-catalog-edit': 6,
      customers: 8, main: 28, orders: 53, pricing: 52, render: 28, settings: 136, tenants: 12,
      updater: 6, warehouse: 248,
    });
    expect(holders().size).toBe(873);
  });

  it('show the fixed texts exactly', () => {
    for (const [name, texts] of Object.entries(FIXED)) {
      const shown = Object.fromEntries(Object.keys(texts).map((key) => [key, DICTIONARIES[name][key]]));
      expect(shown, name).toEqual(texts);
    }
  });

  it('share keys with one text, except the eight listed ones', () => {
    const differing = {};
    const same = [];
    for (const [key, held] of holders()) {
      if (held.length < 2) continue;
      if (new Set(held.map(([, text]) => text)).size > 1) differing[key] = Object.fromEntries(held);
      else same.push(key);
    }
    expect(differing).toEqual({
      applied: { commands: 'приложена', render: 'приложени' },
      Fabric: { common: 'Дамаска', settings: 'Тъкан' },
      Qty: { common: 'Бройки', orders: 'Брой' },
      Save: { common: 'Запази', orders: 'Запис', settings: 'Запази' },
      Amount: { shell: 'Сума', orders: 'Стойност' },
      Company: { shell: 'Фирма', settings: 'Компания' },
      Updated: { shell: 'Обновено', orders: 'Обновена' },
      Active: { customers: 'Активни', warehouse: 'Активен' },
    });
    expect(same.sort()).toEqual([
      'Actions', 'Description', 'Details', 'Discount', 'Fabric name', 'Firm', 'Group', 'Invoice',
      'Model', 'Name', 'Price', 'Reason',
    ]);
  });

  it('write Bulgarian keys as they stand', () => {
    const changed = Object.values(DICTIONARIES).flatMap((texts) => Object.entries(texts))
      .filter(([key]) => CYRILLIC.test(key) && !LATIN.test(without_placeholders(key)))
      .filter(([key, text]) => key !== text);
    expect(changed).toEqual([]);
  });

  it('mix no Latin letter into a Cyrillic word', () => {
    const mixed = ALL.flatMap((name) => Object.values(dictionary(name)))
      .flatMap((text) => text.match(/\p{L}+/gu) ?? [])
      .filter((word) => CYRILLIC.test(word) && LATIN.test(word));
    expect(mixed).toEqual([]);
  });

  it('quote in Bulgarian', () => {
    const english = ALL.flatMap((name) => Object.values(dictionary(name)))
      .filter((text) => text.includes('”') || text.split('„').length !== text.split('“').length);
    expect(english).toEqual([]);
  });

  it('end a text as its key ends', () => {
    const endings = ['.', '…', '?', ':', '!'];
    const wrong = ALL.flatMap((name) => Object.entries(dictionary(name)))
      .filter(([key, text]) => endings.includes(key.at(-1)) && text.at(-1) !== key.at(-1));
    expect(wrong).toEqual([]);
  });

  it('label the house firm without Latin letters', () => {
    expect(DICTIONARIES.warehouse['Our artikul (house item)']).not.toMatch(LATIN);
  });
});

describe('the merged dictionary', () => {
  beforeAll(() => init_i18n());

  it('resolves a shared key to the namespace loaded last', () => {
    expect(Object.fromEntries(['applied', 'Fabric', 'Qty', 'Save', 'Amount', 'Company', 'Updated', 'Active']
      .map((key) => [key, translate(key)]))).toEqual({
      applied: 'приложени', Fabric: 'Тъкан', Qty: 'Брой', Save: 'Запази', Amount: 'Стойност',
      Company: 'Компания', Updated: 'Обновена', Active: 'Активен',
    });
  });

  it('takes additions only for keys none of the fifteen holds', () => {
    const held = holders();
    expect(Object.keys(ADDITIONS).filter((key) => held.has(key))).toEqual([]);
    for (const [key, text] of Object.entries(ADDITIONS)) expect(translate(key)).toBe(text);
  });
});

// Every text the markup and the code name by its key.
function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return path.endsWith('.js') ? [path] : [];
  });
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

function html_text(value) {
  return value.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name) => {
    if (name[0] !== '#') return ENTITIES[name.toLowerCase()] ?? whole;
    return String.fromCodePoint(name[1].toLowerCase() === 'x' ? parseInt(name.slice(2), 16) : Number(name.slice(1)));
  });
}

function js_literal(quoted) {
  const body = quoted.slice(1, -1);
  if (quoted[0] === '`' && body.includes('${')) return null;
  return body.replace(/\\(u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|n|t|[\s\S])/g, (whole, escape) => {
    if (escape[0] === 'u') return String.fromCodePoint(parseInt(escape.replace(/[u{}]/g, ''), 16));
    if (escape[0] === 'x' && escape.length === 3) return String.fromCharCode(parseInt(escape.slice(1), 16));
    return { n: '\n', t: '\t' }[escape] ?? escape;
  });
}

const LITERAL = String.raw`('(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|\`(?:[^\`\\]|\\.)*\`)`;

function used_keys() {
  const keys = [];
  const markup = readFileSync(join(DESKTOP, 'index.html'), 'utf8');
  for (const m of markup.matchAll(/\sdata-i18n(?:-placeholder|-title|-aria-label)?\s*=\s*("([^"]*)"|'([^']*)')/g)) {
    keys.push(['index.html', html_text(m[2] ?? m[3])]);
  }
  for (const path of sources(join(DESKTOP, 'src'))) {
    const code = readFileSync(path, 'utf8');
    const names = ['translate'];
    for (const m of code.matchAll(/import\s*\{([^}]*)\}\s*from\s*['"][^'"]*i18n\.js['"]/g)) {
      for (const m2 of m[1].matchAll(/\btranslate\s+as\s+([\w$]+)/g)) names.push(m2[1]);
    }
    const patterns = [
      ...names.map((name) => new RegExp(String.raw`(?<![\w$.])${name.replace('$', '\\$')}\(\s*${LITERAL}`, 'g')),
      new RegExp(String.raw`setAttribute\(\s*['"]data-i18n(?:-placeholder|-title|-aria-label)?['"]\s*,\s*${LITERAL}`, 'g'),
      new RegExp(String.raw`\.dataset\.i18n(?:Placeholder|Title|AriaLabel)?\s*=\s*${LITERAL}`, 'g'),
    ];
    for (const pattern of patterns) {
      for (const m of code.matchAll(pattern)) {
        const key = js_literal(m[1]);
        if (key !== null) keys.push([path.slice(DESKTOP.length + 1), key]);
      }
    }
  }
  return keys;
}

describe('the interface', () => {
  it('uses no key that no dictionary holds', () => {
    const known = new Set([...holders().keys(), ...Object.keys(ADDITIONS)]);
    const unknown = used_keys().filter(([, key]) => !known.has(key));
    expect(unknown).toEqual([]);
  });
});
