// The item dialog of the fabrics page: a product-sheet view of one fabric's
// raw record, drawn by the catalog's display hints. Every text from the
// record enters as text, and links open through the shell, never by an
// address taken from the record.
import { translate } from '../i18n.js';
import { close_on_backdrop } from './dialog_backdrop.js';
import { open_dataset_file, open_external_url, resolve_image_url } from './page_utils.js';

const $ = (id) => document.getElementById(id);

const ASSET_LABELS = Object.freeze({
  techSheetPdf: 'Technical sheet', certificatePdf: 'Certificate', imagePackZip: 'Image pack',
  textureZip: 'Digital textures', sewingInstructionsPdf: 'Sewing instructions', warrantyPdf: 'Warranty card',
  colorSamplePdf: 'Color sample card', imageBankUrl: 'Image bank',
});
const ICON_HEADINGS = Object.freeze({ technologies: 'Technologies', cleaning: 'Cleaning codes', care_icons: 'Care' });
const HINT_KEYS = [
  'itemTitleField', 'badgeField', 'galleryField', 'heroVideoField', 'disclaimerField', 'collectionNameField',
  'collectionLogoField', 'collectionLinkField', 'sourceLinkField', 'descriptionField',
];
const HINT_LISTS = ['tagFields', 'specFields', 'iconFields', 'photosFields'];

const is_web = (value) => typeof value === 'string' && /^https?:\/\//i.test(value);
const filled = (value) => typeof value === 'string' && value.trim() !== '';

function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = String(text);
  return el;
}

function url_of(value) {
  if (typeof value !== 'string' || value === '') return null;
  return is_web(value) ? value : resolve_image_url(value);
}

// Addresses of videos fetched for the open dialog, freed when it closes.
const blob_addresses = [];

// The web view's media player reads no custom scheme: a local video is
// fetched through the asset scheme and played from a blob: address.
async function play_from(video, url) {
  if (is_web(url)) {
    video.src = url;
    return;
  }
  try {
    const response = await fetch(url);
    if (!response.ok) return;
    const address = URL.createObjectURL(await response.blob());
    blob_addresses.push(address);
    video.src = address;
  } catch {
    // A video that cannot be read is left out, as an unresolved asset is.
  }
}

function image(src, className, alt = '') {
  const img = element('img', className);
  img.alt = alt;
  img.src = src;
  return img;
}

// A colour's label from the template: each "{key}" replaced by its value.
function colour_label(template, colour) {
  return String(template).replace(/\{([^}]+)\}/g, (_, key) => String(colour?.[key] ?? ''));
}

function heading(text) {
  return element('h4', 'company-item-subhead', text);
}

function link_button(label, badge, open) {
  const button = element('button', 'btn btn-small company-item-link');
  button.type = 'button';
  button.append(element('span', '', label));
  if (badge) button.append(element('span', 'pill', badge));
  button.addEventListener('click', open);
  return button;
}

function stage_of(node, d, r, media) {
  const name = String(node.name ?? '');
  const stage = element('div', 'company-item-stage');
  if (r[d.badgeField ?? 'is_new'] === true) stage.append(element('span', 'company-item-flag', 'NEW'));
  const source = (d.heroVideoField && filled(r[d.heroVideoField]) ? r[d.heroVideoField] : null) ?? node.assets?.heroVideo;
  const video_url = url_of(source);
  const poster = url_of(node.assets?.tileImage);
  const colours = d.galleryField && Array.isArray(r[d.galleryField]) ? r[d.galleryField] : [];
  const full_key = d.galleryFull ?? 'image';
  const video_colour = d.heroVideoColourNoField
    ? colours.find((c) => c && c.no !== undefined && String(c.no) === String(r[d.heroVideoColourNoField]))
    : undefined;

  const caption = element('div', 'company-item-caption');
  const caption_name = element('span', '');
  const caption_count = element('span', 'muted');
  caption.append(caption_name, caption_count);
  const set_caption = (colour) => {
    if (!colour) {
      caption_name.textContent = name;
      caption_count.textContent = '';
      return;
    }
    caption_name.textContent = colour.no !== undefined ? `${name} ${colour.no}` : name;
    caption_count.textContent = `${colours.indexOf(colour) + 1} / ${colours.length}`;
  };

  let shown = null;
  const show_video = () => {
    const video = element('video', 'company-item-video');
    Object.assign(video, { loop: true, muted: true, autoplay: true, playsInline: true });
    video.setAttribute('muted', '');
    video.setAttribute('playsinline', '');
    if (poster) video.poster = poster;
    play_from(video, video_url);
    shown?.remove();
    shown = video;
    stage.append(video);
  };
  const show_image = (src) => {
    const img = image(src, 'company-item-image', name);
    if (shown instanceof HTMLVideoElement) shown.pause();
    shown?.remove();
    shown = img;
    stage.append(img);
  };
  if (video_url) show_video();
  else {
    const first = url_of(colours[0]?.[full_key]) ?? poster;
    if (first) show_image(first);
  }
  set_caption(colours.length ? (video_colour ?? colours[0]) : null);
  media.append(stage, caption);

  const buttons = [];
  const strip = element('div', 'company-item-colors');
  for (const colour of colours) {
    const thumb = url_of(colour?.[d.galleryImage ?? 'thumb']);
    if (!thumb) continue;
    const button = element('button', 'company-item-color');
    button.type = 'button';
    button.append(image(thumb, ''), element('span', '', colour_label(d.galleryName ?? '{name}', colour)));
    if (colour === video_colour && video_url) button.append(element('span', 'company-item-video-mark', '▶'));
    button.addEventListener('click', () => {
      if (colour === video_colour && video_url) show_video();
      else {
        const full = url_of(colour?.[full_key]);
        if (!full) return;
        show_image(full);
      }
      for (const other of buttons) other.classList.toggle('active', other === button);
      set_caption(colour);
    });
    buttons.push(button);
    strip.append(button);
  }
  if (buttons.length) media.append(strip);
}

function spec_rows(r, keys) {
  const blocks = [];
  for (const key of keys) {
    const value = r[key];
    let rows = [];
    if (Array.isArray(value)) rows = value.filter((v) => v && typeof v === 'object' && 'label' in v).map((v) => [v.label, v.value ?? '']);
    else if (filled(value)) rows = [[key, value]];
    if (!rows.length) continue;
    const table = element('table', 'company-item-specs');
    for (const [label, text] of rows) {
      const tr = element('tr');
      tr.append(element('th', '', label), element('td', '', typeof text === 'string' ? text : JSON.stringify(text)));
      table.append(tr);
    }
    blocks.push(heading(translate('Product specification')), table);
  }
  return blocks;
}

function shown_value(value) {
  if (value === null || value === undefined) return '—';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// Opens the dialog for an item node of a catalog.
export function open_company_item(catalog, node) {
  const d = catalog?.display && typeof catalog.display === 'object' ? catalog.display : {};
  const r = node?.data && typeof node.data === 'object' ? node.data : {};
  const title = d.itemTitleField && filled(r[d.itemTitleField]) ? r[d.itemTitleField] : node.name;
  $('company-item-title').textContent = String(title ?? '');
  const media = $('company-item-media');
  const body = $('company-item-body');
  media.replaceChildren();
  body.replaceChildren();

  stage_of(node, d, r, media);
  if (d.disclaimerField && filled(r[d.disclaimerField])) media.append(element('p', 'company-item-note', r[d.disclaimerField]));
  if (d.descriptionField && filled(r[d.descriptionField])) body.append(element('p', 'company-item-desc', r[d.descriptionField]));

  const tags = element('div', 'company-item-tags');
  for (const key of d.tagFields ?? []) {
    const value = r[key];
    const list = Array.isArray(value) ? value : (value !== undefined && value !== null && value !== '' ? [value] : []);
    for (const tag of list) tags.append(element('span', 'chip', shown_value(tag)));
  }
  if (tags.childElementCount) body.append(tags);

  body.append(...spec_rows(r, d.specFields ?? ['specifications']));

  for (const key of d.iconFields ?? []) {
    const icons = (Array.isArray(r[key]) ? r[key] : []).filter((i) => i && typeof i === 'object' && i.name);
    if (!icons.length) continue;
    body.append(heading(ICON_HEADINGS[key] ? translate(ICON_HEADINGS[key]) : key));
    const list = element('div', 'company-item-icons');
    for (const icon of icons) {
      const row = element('div', 'company-item-icon');
      const src = url_of(icon.icon);
      if (src) row.append(image(src, ''));
      row.append(element('span', '', icon.name));
      list.append(row);
    }
    body.append(list);
  }

  const assets = element('div', 'company-item-assets');
  for (const [name, value] of Object.entries(node.assets ?? {})) {
    if (name === 'heroVideo' || name === 'tileImage' || typeof value !== 'string' || !value) continue;
    const label = ASSET_LABELS[name] ? translate(ASSET_LABELS[name]) : name.replace(/([A-Z])/g, ' $1');
    const dot = value.lastIndexOf('.');
    const badge = dot === -1 ? '' : value.slice(dot + 1).toUpperCase();
    if (is_web(value)) assets.append(link_button(label, badge, () => open_external_url(value)));
    else if (resolve_image_url(value)) assets.append(link_button(label, badge, () => open_dataset_file(value)));
  }
  if (assets.childElementCount) body.append(assets);

  if (d.sourceLinkField && filled(r[d.sourceLinkField])) {
    const address = r[d.sourceLinkField];
    let shown = address;
    try {
      shown = new URL(address).hostname || address;
    } catch {
      // Not an address: the text itself.
    }
    const source = link_button(shown, '', () => open_external_url(address));
    source.classList.add('company-item-source');
    body.append(source);
  }

  const photos = [];
  for (const key of d.photosFields ?? []) {
    for (const path of Array.isArray(r[key]) ? r[key] : []) {
      const src = filled(path) ? url_of(path) : null;
      if (!src) continue;
      const img = image(src, 'company-item-photo');
      img.loading = 'lazy';
      img.addEventListener('click', () => open_dataset_file(path));
      photos.push(img);
    }
  }
  if (photos.length) body.append(heading(translate('In use')), ...photos);

  const hinted = new Set([...HINT_KEYS.map((k) => d[k]), ...HINT_LISTS.flatMap((k) => (Array.isArray(d[k]) ? d[k] : []))].filter(Boolean));
  const raw = Object.entries(r).filter(([key]) => !hinted.has(key));
  if (raw.length) {
    const details = element('details', 'company-item-raw');
    details.append(element('summary', '', translate('All record data')));
    const table = element('table', 'table');
    for (const [key, value] of raw) {
      const tr = element('tr');
      tr.append(element('th', 'mono', key), element('td', '', shown_value(value)));
      table.append(tr);
    }
    details.append(table);
    body.append(details);
  }
  $('company-item-dialog').showModal();
}

// Wires the close button and the backdrop of the item dialog.
export function wireCompanyItemDialog() {
  const dialog = $('company-item-dialog');
  $('company-item-close-x').addEventListener('click', () => dialog.close());
  close_on_backdrop(dialog);
  dialog.addEventListener('close', () => {
    for (const video of dialog.querySelectorAll('video')) video.pause();
    for (const address of blob_addresses.splice(0)) URL.revokeObjectURL(address);
  });
}
