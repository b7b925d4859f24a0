// The record editor's rules without the page: which control edits a value,
// the labels of keys, and the shapes of new list entries.

const IMAGE_TEXT = /\.(svg|png|jpe?g|webp|gif)(\?.*)?$/i;
const LINK_PATH = /^[A-Za-z0-9./_-]*\.(svg|png|jpe?g|webp|gif|pdf|zip|mp4)$/i;
const LINK_SCHEME = /^(https?:)?\/\//i;
const LIST_LIMIT = 64;
const JSON_LEVEL = 3;

// The Bulgarian labels of the keys the catalogs use, in both languages.
const KEY_LABELS = Object.freeze({
  Name: 'Име', Title: 'Заглавие', Description: 'Описание', Badges: 'Значки', Icon: 'Икона',
  Colourways: 'Цветности', Colors: 'Цветове', Colours: 'Цветове', Thumb: 'Миниатюра', File: 'Файл',
  Label: 'Етикет', Downloads: 'Изтегляния', 'Inspired photos': 'Вдъхновени снимки', Photos: 'Снимки',
  Slug: 'Идентификатор', Source: 'Източник', Notes: 'Бележки', Logo: 'Лого', Collection: 'Колекция',
  'Collection name': 'Име на колекция', 'Collection logo': 'Лого на колекция',
  'Collection link': 'Връзка на колекция', 'Hero video': 'Видеото на паспартото', Video: 'Видео',
  Image: 'Снимка', Images: 'Снимки', Assets: 'Файлове', Summary: 'Резюме',
  Specifications: 'Спецификации', Disclaimer: 'Уточнение', Tags: 'Етикети', Price: 'Цена',
  'Colour no': 'Цвят №', 'Color no': 'Цвят №', Composition: 'Състав', Width: 'Ширина', Weight: 'Тегло',
  Repeat: 'Рапорт', Abrasion: 'Износване (Martindale)', 'Usable width': 'Полезна ширина',
  Fabric: 'Дамаска', 'Collection year': 'Година на колекция', 'Is new': 'Ново', 'Firm Id': 'Фирма',
  'Price Group': 'Група', 'Price Eur': 'Цена EUR', Variants: 'Варианти (цветности)', Code: 'Код',
  'Exact Color': 'Цвят', 'Company Data': 'Данни на фирмата',
});

// A key as a label: "_" and "-" runs become spaces, camel humps are split,
// the first letter is capitalised, and a known label shows in Bulgarian.
export function key_label(key) {
  const spaced = String(key).replace(/[_-]+/g, ' ').replace(/([a-z0-9])([A-Z])/g, '$1 $2');
  const label = spaced.charAt(0).toUpperCase() + spaced.slice(1);
  return KEY_LABELS[label] ?? label;
}

// Whether a text names an image file.
export function is_image_text(value) {
  return typeof value === 'string' && IMAGE_TEXT.test(value.trim());
}

// Whether a list entry is a web address or a file path to edit as one.
export function is_link_text(value) {
  return typeof value === 'string' && (LINK_PATH.test(value) || LINK_SCHEME.test(value));
}

// The rows of a multi-line field for a text of that length.
export function textarea_rows(length) {
  return Math.min(6, Math.max(2, Math.ceil(length / 60)));
}

const is_scalar = (value) => value === null || value === undefined || ['string', 'number', 'boolean'].includes(typeof value);
const is_object = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function simple_value(value) {
  if (is_scalar(value)) return true;
  if (Array.isArray(value)) return value.length <= LIST_LIMIT && value.every(simple_value);
  return is_object(value) && Object.values(value).every(simple_value);
}

// The control that edits a value: "image", "select", "textarea", "text",
// "number", "boolean", "list", "image-list", "cards", "group" or "json".
// `key` is the last key of the path, `top` whether it is a top-level key,
// `level` the nesting level (0 for a top-level key), `options` the editor's.
export function control_kind(value, { key, top, level, options }) {
  if (value === null || value === undefined || typeof value === 'string') {
    if (is_image_text(value)) return 'image';
    if (top && options?.selects?.[key]) return 'select';
    const long = typeof value === 'string' && (value.length > 100 || value.includes('\n'));
    return (top && options?.textareas?.includes(key)) || long ? 'textarea' : 'text';
  }
  if (typeof value === 'number') return 'number';
  if (typeof value === 'boolean') return 'boolean';
  if (Array.isArray(value)) {
    if (value.every(is_scalar)) return key === 'images' ? 'image-list' : 'list';
    return 'cards';
  }
  if (is_object(value) && level < JSON_LEVEL && Object.values(value).every(simple_value)) return 'group';
  return 'json';
}

// The type part of a field's class: string, number, boolean or object, and
// "-list" after it for a list.
export function field_type(value) {
  if (Array.isArray(value)) return 'object-list';
  if (typeof value === 'number') return 'number';
  if (typeof value === 'boolean') return 'boolean';
  if (is_object(value)) return 'object';
  return 'string';
}

// A new card shaped like the first one: 0 for a number, an empty list for a
// list, null for anything else; an empty object when there is no card.
export function card_blank(cards) {
  const first = cards?.[0];
  if (!is_object(first)) return {};
  const blank = {};
  for (const [key, value] of Object.entries(first)) {
    blank[key] = typeof value === 'number' ? 0 : Array.isArray(value) ? [] : null;
  }
  return blank;
}
