// The rules of the price lists and publishing pages that need no page: the
// mapping targets and import statuses with their labels, the slug of a new
// firm, the category choices of the publishing page and the reading of an
// "our price" field.

// The spreadsheet columns a firm's mapping can name, in the editor's order;
// each label is a translation key.
export const MAPPING_TARGETS = Object.freeze([
  { value: 'model', label: 'model' },
  { value: 'fabric', label: 'damask' },
  { value: 'variant', label: 'variant' },
  { value: 'color', label: 'colour' },
  { value: 'shade', label: 'shade' },
  { value: 'group', label: 'group' },
  { value: 'price', label: 'price' },
  { value: 'firm_code', label: 'firm code' },
  { value: 'config', label: 'config' },
]);

// An import's status → its label's translation key.
export const IMPORT_STATUS_LABELS = Object.freeze({
  draft: 'draft',
  confirmed: 'confirmed',
  published: 'published',
  void: 'void',
  rejected: 'rejected',
});

// The label key of a mapping target; a value outside the list shows as itself.
export function target_label(value) {
  return MAPPING_TARGETS.find((target) => target.value === value)?.label ?? String(value ?? '');
}

// The label key of an import status; another status shows as itself.
export function status_label(status) {
  return Object.hasOwn(IMPORT_STATUS_LABELS, status) ? IMPORT_STATUS_LABELS[status] : String(status ?? '');
}

// Latin spellings of the Cyrillic letters a firm's name may hold.
const CYRILLIC_LATIN = Object.freeze({
  а: 'a', б: 'b', в: 'v', г: 'g', д: 'd', е: 'e', ж: 'zh', з: 'z', и: 'i', й: 'y', к: 'k', л: 'l',
  м: 'm', н: 'n', о: 'o', п: 'p', р: 'r', с: 's', т: 't', у: 'u', ф: 'f', х: 'h', ц: 'ts', ч: 'ch',
  ш: 'sh', щ: 'sht', ъ: 'a', ь: '', ю: 'yu', я: 'ya', ы: 'y', э: 'e',
});

const SLUG_LENGTH = 100;

// The slug sent with a new firm: the name lower-cased and spelt in Latin
// letters, every other run of characters one "-", at most 100 characters;
// "firm-" and the clock's milliseconds when nothing is left.
export function firm_slug(name, now = Date.now) {
  const latin = [...String(name ?? '').toLowerCase()].map((c) => CYRILLIC_LATIN[c] ?? c).join('');
  const slug = latin.replace(/[^a-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, SLUG_LENGTH);
  return slug || `firm-${now()}`;
}

// The depth of a category below the top level: a parent missing from the
// list counts as the top level, and the walk stops at a parent met before.
function category_depth(category, by_id) {
  const met = new Set([category.categoryId]);
  let depth = 0;
  let current = category;
  while (current.parentId) {
    depth += 1;
    const parent = by_id.get(current.parentId);
    if (!parent || met.has(parent.categoryId)) break;
    met.add(parent.categoryId);
    current = parent;
  }
  return depth;
}

const bulgarian = new Intl.Collator('bg');

// The categories as drop-down entries {value, label}: one no-break space per
// level before the name, ordered by name over the whole tree.
export function category_options(model) {
  const categories = Array.isArray(model?.categories) ? model.categories : [];
  const by_id = new Map(categories.map((category) => [category.categoryId, category]));
  return categories
    .map((category) => ({
      name: String(category.name ?? ''),
      value: category.categoryId,
      label: '\u00a0'.repeat(category_depth(category, by_id)) + String(category.name ?? ''),
    }))
    .sort((a, b) => bulgarian.compare(a.name, b.name))
    .map(({ value, label }) => ({ value, label }));
}

// The "our price" typed into a row: {price} (an empty field is 0), or
// {error} with the text's translation key.
export function read_our_price(text) {
  const trimmed = String(text ?? '').trim();
  const price = trimmed === '' ? 0 : Number(trimmed);
  if (!Number.isFinite(price) || price < 0) return { error: 'our price: a positive number' };
  return { price };
}

// A firm's mapping entries: the model keeps the firm's last mapping fact
// ({sheet, mappings}); a bare list is read as the entries themselves.
export function firm_mapping_entries(firm) {
  const mapping = firm?.mappings;
  if (Array.isArray(mapping)) return mapping;
  return Array.isArray(mapping?.mappings) ? mapping.mappings : [];
}

// The mapping entries to save from the editor's inputs ({target, text}, in
// the grid's order): the trimmed source columns that are not empty.
export function mapping_entries(inputs) {
  return inputs
    .map(({ target, text }) => ({ sourceColumn: String(text ?? '').trim(), targetField: target }))
    .filter((entry) => entry.sourceColumn !== '');
}
