// Saved module configurations. A module list edited on a product sheet is
// saved as a product of its own, whose code and id follow from the family and
// the modules alone: the same configuration always maps to the same product
// and is created at most once.
import { whProductCompositionSet, whProductCreate } from '../ui_api.js';
import { current_model } from '../ui_store.js';
import {
  composition_changed, copy_choices, open_product, working_composition,
} from './sheet_state.js';

const CODE_LIMIT = 64;
const HASHED_PREFIX = 55;
const NAME_LIMIT = 200;
const ID_PREFIX = 'hendrak-config:';
const PLAIN_CODE = /^[A-Z0-9-]+$/;
// A family the readable code keeps apart from others: it loses only spaces
// and letter case (a Cyrillic name would lose every letter).
const PLAIN_FAMILY = /^[A-Za-z0-9\s-]+$/;

const code_text = (text) => String(text ?? '').toLowerCase().replace(/[^a-z0-9-]/g, '');
const side_of = (entry) => (entry?.side === undefined || entry.side === null || entry.side === '' ? null : entry.side);
const qty_of = (entry) => entry?.qty ?? 1;

// The module list as the composition command takes it: {code, side, qty}.
export function module_list(entries) {
  return (entries ?? []).map((entry) => ({ code: entry.code, side: side_of(entry), qty: qty_of(entry) }));
}

// The readable code: the family and the codes, lower case, without the
// characters a code cannot hold.
function plain_code(family, codes) {
  return `hd-${code_text(family)}-config-${code_text(codes.join('-'))}`;
}

// True when the readable code names one module list only: every entry once,
// sideless, of capitals, digits and "-", a family of Latin letters and
// digits, and the whole within 64 characters.
function loses_nothing(family, entries, code) {
  return code.length <= CODE_LIMIT && PLAIN_FAMILY.test(family) && entries.every((entry) =>
    qty_of(entry) === 1 && (side_of(entry) ?? 'none') === 'none' && PLAIN_CODE.test(String(entry.code ?? '')));
}

const hex = (bytes) => [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');

async function sha1(text) {
  return new Uint8Array(await crypto.subtle.digest('SHA-1', new TextEncoder().encode(text)));
}

// The text the hashed code stands for: the family and every entry whole.
function configuration_text(family, entries) {
  return `${family}|${entries.map((e) => `${e.code}|${side_of(e) ?? 'none'}|${qty_of(e)}`).join(';')}`;
}

// The code that names exactly this module list: the readable code, cut to
// its first 55 characters, "-" and 8 hex digits of the list's digest.
async function hashed_code(family, entries) {
  const digest = hex((await sha1(configuration_text(family, entries))).subarray(0, 4));
  return `${plain_code(family, entries.map((e) => e.code)).slice(0, HASHED_PREFIX)}-${digest}`;
}

// Code, name and version key of a family's module list. The readable code
// stands when it loses nothing; otherwise the hashed one.
export async function configuration_parts(family, entries) {
  const codes = entries.map((e) => String(e.code ?? ''));
  const readable = plain_code(family, codes);
  const hashed = await hashed_code(family, entries);
  return {
    code: loses_nothing(family, entries, readable) ? readable : hashed,
    hashed,
    name: `${family} ${codes.join('+')}`,
    versionKey: codes.join('-').toLowerCase(),
  };
}

// The first characters of a text, never splitting a character in two.
export function cut_characters(text, limit) {
  const characters = Array.from(text);
  return characters.length <= limit ? text : characters.slice(0, limit).join('');
}

// A name-based id: the first 16 bytes of the SHA-1 of the text with the
// version-5 and variant bits set, hyphenated, lower case.
export async function configuration_id(text) {
  const bytes = (await sha1(text)).slice(0, 16);
  bytes[6] = (bytes[6] & 0x0f) | 0x50;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const h = hex(bytes);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

const same_modules = (a, b) => JSON.stringify(module_list(a)) === JSON.stringify(module_list(b));

// The configuration product takes the module list and the sheet's choices;
// the product it came from counts as saved.
function take_over(from, to_id, modules) {
  working_composition.set(to_id, modules.map((m) => ({ ...m })));
  copy_choices(from.productId, to_id);
  composition_changed.delete(from.productId);
}

function create_input(product, id, code, name, versionKey) {
  const input = { productId: id, code };
  if (Array.isArray(product.images) && product.images.length) input.images = product.images;
  input.name = cut_characters(name, NAME_LIMIT);
  for (const key of ['modelId', 'firmId', 'leadTimeDays']) {
    if (product[key] !== undefined && product[key] !== null && product[key] !== '') input[key] = product[key];
  }
  input.versionKey = versionKey;
  return input;
}

// Saves the product's working composition as a configuration product and
// answers that product (or null): an existing product of the code is reused,
// otherwise it is created and given its composition. A failed command is
// logged and answers null.
export async function materialize_configuration(product = open_product()) {
  const model = current_model();
  if (!product || !model) return null;
  const family = (model.models ?? []).find((m) => m.modelId === product.modelId)?.name;
  const entries = working_composition.get(product.productId) ?? [];
  if (!family || entries.length === 0) return null;
  const modules = module_list(entries);
  const parts = await configuration_parts(family, entries);
  const products = (model.products ?? []).filter((p) => p && !p.deleted);
  const saved_of = (id) => (model.compositions ?? []).find((c) => c.productId === id);
  try {
    let code = parts.code;
    let existing = products.find((p) => p.code === code);
    const saved = existing && saved_of(existing.productId);
    if (existing && saved && !same_modules(saved.modules, modules)) {
      // That product holds another list (perhaps ordered already): leave it
      // alone and name this list by its own digest.
      code = parts.hashed;
      existing = products.find((p) => p.code === code);
      const other = existing && saved_of(existing.productId);
      if (other && !same_modules(other.modules, modules)) throw new Error(`product ${code} holds other modules`);
    }
    if (existing) {
      // A save cut short between the two commands left no composition.
      if (!saved_of(existing.productId)) await whProductCompositionSet(existing.productId, modules);
      take_over(product, existing.productId, modules);
      return existing;
    }
    const id = await configuration_id(ID_PREFIX + code);
    await whProductCreate(create_input(product, id, code, parts.name, parts.versionKey));
    await whProductCompositionSet(id, modules);
    take_over(product, id, modules);
    return { ...product, productId: id, code, name: parts.name };
  } catch (failure) {
    console.error('configuration materialization failed', failure);
    return null;
  }
}

// The sheet's "Save as configuration": saves the open product's modules.
export async function save_open_configuration() {
  await materialize_configuration(open_product());
}
