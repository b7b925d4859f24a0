// The record editor: a form built from one JSON record's own keys and value
// types, in the dialog `company-edit-dialog`. It edits a copy and hands it
// back on "Save"; it sends no command itself. Loaded on first use.
import { translate } from '../i18n.js';
import { error_text } from '../ui_api.js';
import { has_dataset_root } from '../image_roots.js';
import { resolve_image_url } from './page_utils.js';
import { image_chooser, upload_image } from './image_files.js';
import { close_on_backdrop } from './dialog_backdrop.js';
import {
  card_blank, control_kind, field_type, is_link_text, key_label, textarea_rows,
} from './company_edit_rules.js';
import { option_of } from './select_options.js';

const $ = (id) => document.getElementById(id);
const NO_ROOT = 'no dataset images root — uploads are unavailable';

// The call being served: {options, record, resolve, opening}.
let call = null;
let wired = false;

function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

function dialog() {
  return $('company-edit-dialog');
}

function mark_edited() {
  dialog().dataset.edited = '1';
}

function show_error(text) {
  const line = $('company-edit-error');
  line.textContent = text ?? '';
  line.hidden = !text;
}

function settle(answer) {
  const pending = call;
  call = null;
  if (pending) pending.resolve(answer);
}

// ---- the value at a path of the copy ----------------------------------------------

function get(path) {
  let value = call.record;
  for (const key of path) value = value?.[key];
  return value;
}

function put(path, value) {
  let holder = call.record;
  for (const key of path.slice(0, -1)) holder = holder[key];
  holder[path.at(-1)] = value;
  mark_edited();
}

function opening_value(path) {
  let value = call.opening;
  for (const key of path) value = value?.[key];
  return value;
}

// ---- controls --------------------------------------------------------------------------

function image_url(value) {
  const text = typeof value === 'string' ? value.trim() : '';
  if (!text) return null;
  return /^https?:\/\//i.test(text) ? text : resolve_image_url(text);
}

function image_control(path, drawn) {
  const box = element('div', 'company-edit-image');
  const thumb = element('img', 'company-edit-image-thumb');
  thumb.alt = '';
  const input = element('input');
  input.type = 'text';
  input.placeholder = translate('path or URL');
  input.value = typeof drawn === 'string' ? drawn : '';
  const show = () => {
    const url = image_url(get(path) ?? drawn);
    thumb.hidden = !url;
    if (url) thumb.src = url;
  };
  input.addEventListener('input', () => {
    put(path, input.value === '' ? null : input.value);
    show();
  });
  const button = element('button', 'btn btn-small company-edit-image-btn', translate('Upload image'));
  button.type = 'button';
  const upload = async (file) => {
    try {
      const stored = await upload_image(file);
      put(path, stored);
      input.value = stored;
      show_error('');
      show();
    } catch (failure) {
      show_error(error_text(failure));
    }
  };
  const chooser = image_chooser(false, (files) => upload(files[0]));
  if (!has_dataset_root()) {
    button.disabled = true;
    button.title = translate(NO_ROOT);
  } else {
    button.addEventListener('click', () => chooser.click());
    thumb.addEventListener('click', () => chooser.click());
    for (const target of [thumb, input]) {
      target.addEventListener('dragover', (event) => event.preventDefault());
      target.addEventListener('drop', (event) => {
        event.preventDefault();
        const file = event.dataTransfer?.files?.[0];
        if (file) upload(file);
      });
    }
  }
  show();
  box.append(thumb, input, button, chooser);
  return box;
}

function text_control(path, value, kind, top) {
  const key = path.at(-1);
  const multi = kind === 'textarea';
  const input = element(multi ? 'textarea' : 'input');
  if (multi) input.rows = textarea_rows(String(value ?? '').length);
  else input.type = 'text';
  input.value = value ?? '';
  const placeholder = top ? call.options.placeholders?.[key] : undefined;
  if (placeholder) input.placeholder = placeholder;
  input.addEventListener('input', () => {
    const emptied = input.value === '' && opening_value(path) == null;
    put(path, emptied ? null : input.value);
  });
  return input;
}

function select_control(path, value) {
  const key = path.at(-1);
  const select = element('select');
  for (const option of call.options.selects[key]) {
    select.append(option_of(option.value, option.label));
  }
  select.value = value ?? '';
  select.addEventListener('change', () => {
    put(path, select.value);
    const dynamic = call.options.dynamicSection;
    if (dynamic && dynamic.onKey === key) {
      call.record[dynamic.section] = dynamic.rebuild(select.value);
      redraw_section(dynamic.section);
    }
  });
  return select;
}

function number_control(path, value) {
  const input = element('input');
  input.type = 'number';
  input.step = 'any';
  input.value = String(value);
  input.addEventListener('input', () => {
    const number = Number(input.value);
    put(path, input.value === '' || !Number.isFinite(number) ? 0 : number);
  });
  return input;
}

function json_control(path, value) {
  const area = element('textarea');
  area.rows = 3;
  area.value = JSON.stringify(value, null, 2);
  area.addEventListener('input', () => {
    try {
      put(path, JSON.parse(area.value));
    } catch {
      // The last value that parsed stays.
    }
  });
  return area;
}

// A button that changes the list at the path and draws it again.
function list_button(text, path, change, draw) {
  const button = element('button', 'btn btn-small', text);
  button.type = 'button';
  button.addEventListener('click', () => {
    change(get(path));
    mark_edited();
    draw();
  });
  return button;
}

function list_editor(path, image_mode) {
  const box = element('div', 'company-edit-list');
  const draw = () => {
    const list = get(path);
    box.replaceChildren();
    list.forEach((entry, i) => {
      const row = element('div', 'company-edit-list-row');
      if (image_mode) {
        row.append(image_control([...path, i], entry));
      } else {
        const input = element('input');
        input.type = is_link_text(entry) ? 'url' : 'text';
        input.value = entry ?? '';
        input.addEventListener('input', () => put([...path, i], input.value === '' ? null : input.value));
        row.append(input);
      }
      const remove = list_button('✕', path, (list) => list.splice(i, 1), draw);
      remove.title = translate('remove');
      remove.setAttribute('aria-label', translate('remove'));
      row.append(remove);
      box.append(row);
    });
    box.append(list_button(`＋ ${translate(image_mode ? 'add image' : 'add')}`, path, (list) => list.push(''), draw));
  };
  draw();
  return box;
}

function cards_editor(path, level) {
  const box = element('div', 'company-edit-cards');
  const draw = () => {
    const list = get(path);
    box.replaceChildren();
    list.forEach((card, i) => {
      const body = element('div', 'company-edit-card');
      const head = element('div', 'company-edit-card-head');
      head.append(element('span', 'muted', String(i + 1)));
      head.append(list_button(`✕ ${translate('remove')}`, path, (list) => list.splice(i, 1), draw));
      body.append(head);
      if (card && typeof card === 'object' && !Array.isArray(card)) {
        for (const [key, value] of Object.entries(card)) body.append(field(key, value, [...path, i, key], level + 1, false));
      } else {
        body.append(control([...path, i], card, level + 1, false));
      }
      box.append(body);
    });
    box.append(list_button(`＋ ${translate('add')}`, path, (cards) => cards.push(card_blank(cards)), draw));
  };
  draw();
  return box;
}

// The control of the value at the path.
function control(path, value, level, top) {
  const kind = control_kind(value, { key: path.at(-1), top, level, options: call.options });
  switch (kind) {
    case 'image': return image_control(path, value);
    case 'select': return select_control(path, value);
    case 'textarea':
    case 'text': return text_control(path, value, kind, top);
    case 'number': return number_control(path, value);
    case 'boolean': {
      const box = element('input');
      box.type = 'checkbox';
      box.checked = value;
      box.addEventListener('change', () => put(path, box.checked));
      return box;
    }
    case 'list':
    case 'image-list': return list_editor(path, kind === 'image-list');
    case 'cards': return cards_editor(path, level);
    case 'group': {
      const group = element('div', 'company-edit-group');
      for (const [key, inner] of Object.entries(value)) group.append(field(key, inner, [...path, key], level + 1, false));
      return group;
    }
    default: return json_control(path, value);
  }
}

// One field: the key's label and the control of its value.
function field(key, value, path, level, top) {
  const type = field_type(value);
  const wide = typeof value === 'string' && control_kind(value, { key, top, level, options: call.options }) === 'textarea';
  const box = element(typeof value === 'boolean' ? 'label' : 'div', `company-edit-field company-edit-${type}`);
  if (wide) box.classList.add('company-edit-field--wide');
  const label = element('span', 'company-edit-key', key_label(key));
  label.title = key;
  const holder = element('div', 'company-edit-control');
  holder.append(control(path, value, level, top));
  if (typeof value === 'boolean') box.append(holder, label);
  else box.append(label, holder);
  return box;
}

// ---- the form ----------------------------------------------------------------------------

const sections = new Map();

function section_heading(key) {
  const value = call.record[key];
  const heading = element('h4', 'company-edit-section-head', key_label(key));
  heading.title = key;
  if (Array.isArray(value)) heading.append(element('span', 'muted', ` (${value.length})`));
  return heading;
}

function redraw_section(key) {
  const section = sections.get(key);
  if (!section) return;
  const body = element('div', 'company-edit-section-body');
  body.append(control([key], call.record[key], 0, true));
  section.replaceChildren(section_heading(key), body);
}

function is_nested(value) {
  return value !== null && typeof value === 'object';
}

function build_form() {
  const fields = $('company-edit-fields');
  fields.replaceChildren();
  sections.clear();
  if (call.options.name !== undefined && call.options.name !== null) {
    const box = element('div', 'company-edit-field company-edit-name');
    const label = element('span', 'company-edit-key', translate('Name'));
    const input = element('input');
    input.id = 'company-edit-name-input';
    input.type = 'text';
    input.required = true;
    input.value = call.options.name;
    input.addEventListener('input', mark_edited);
    box.append(label, input);
    fields.append(box);
  }
  const readonly = new Set(call.options.readonly ?? []);
  const grid = element('div', 'company-edit-grid');
  const later = [];
  for (const [key, value] of Object.entries(call.record)) {
    if (readonly.has(key)) continue;
    if (is_nested(value)) later.push(key);
    else grid.append(field(key, value, [key], 0, true));
  }
  fields.append(grid);
  for (const key of later) {
    const section = element('section', 'company-edit-section');
    sections.set(key, section);
    fields.append(section);
    redraw_section(key);
  }
}

function fill_meta() {
  const meta = $('company-edit-meta');
  meta.replaceChildren();
  const keys = call.options.readonly ?? [];
  for (const key of keys) {
    const item = element('div', 'company-edit-meta-item');
    const value = call.record[key];
    item.append(element('span', 'company-edit-key', key_label(key)),
      element('span', 'mono', value == null || value === '' ? '—' : String(value)));
    meta.append(item);
  }
  meta.hidden = keys.length === 0;
}

function on_save(event) {
  event.preventDefault();
  if (!call) return;
  const answer = { record: call.record };
  const name_input = $('company-edit-name-input');
  if (name_input) {
    const name = name_input.value.trim();
    if (!name) {
      show_error(translate('name is required'));
      return;
    }
    answer.name = name;
  }
  settle(answer);
  dialog().close();
}

function wire() {
  if (wired) return;
  wired = true;
  const box = dialog();
  $('company-edit-form').addEventListener('submit', on_save);
  $('company-edit-cancel').addEventListener('click', () => box.close());
  $('company-edit-close-x').addEventListener('click', () => box.close());
  close_on_backdrop(box);
  box.addEventListener('close', () => {
    delete box.dataset.edited;
    settle(null);
  });
}

// Opens the editor on a copy of `options.record`; answers {record} (and
// `name` when a name field was shown) on "Save", or null when closed
// without saving. A call made while another is pending answers that one
// with null.
export function openCompanyEditDialog(options) {
  wire();
  settle(null);
  $('company-edit-title').textContent = options.title ?? '';
  const subtitle = $('company-edit-subtitle');
  subtitle.textContent = options.subtitle ?? '';
  subtitle.hidden = !options.subtitle;
  show_error('');
  const record = JSON.parse(JSON.stringify(options.record ?? {}));
  return new Promise((resolve) => {
    call = { options, record, opening: JSON.parse(JSON.stringify(record)), resolve };
    fill_meta();
    build_form();
    const box = dialog();
    delete box.dataset.edited;
    if (!box.open) box.showModal();
  });
}
