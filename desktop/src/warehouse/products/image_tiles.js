// The image tiles of the product dialogs: one tile per stored path, with
// "First", moves and removal when editable, and "Add image", which uploads
// the chosen files one after another up to 24 pictures.
import { translate } from '../../i18n.js';
import { error_text } from '../../ui_api.js';
import { resolve_image_url } from '../page_utils.js';
import { image_chooser, upload_image } from '../image_files.js';

export const IMAGES_MAX = 24;

function tile_button(text, title, run) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn btn-small';
  button.textContent = text;
  if (title) {
    button.title = translate(title);
    button.setAttribute('aria-label', translate(title));
  }
  button.addEventListener('click', run);
  return button;
}

// Draws the tiles of `list` (changed in place) into the container.
// `changed()` runs after every change; `fail(text)` shows an upload failure;
// `busy(flag)` marks an upload in progress.
export function draw_tiles(container, list, { editable, alt, changed, fail, busy = () => {} }) {
  const redraw = () => {
    draw_tiles(container, list, { editable, alt, changed, fail, busy });
    changed();
  };
  container.replaceChildren();
  list.forEach((path, i) => {
    const tile = document.createElement('div');
    tile.className = 'wh-edit-tile';
    const img = document.createElement('img');
    img.alt = alt ?? '';
    const url = resolve_image_url(path);
    if (url) img.src = url;
    tile.append(img);
    if (editable) {
      if (i === 0) {
        const first = document.createElement('span');
        first.className = 'wh-edit-first';
        first.textContent = translate('First');
        tile.append(first);
      }
      const tools = document.createElement('div');
      tools.className = 'wh-edit-tile-tools';
      if (i > 0) tools.append(tile_button('←', 'move image earlier', () => { [list[i - 1], list[i]] = [list[i], list[i - 1]]; redraw(); }));
      if (i < list.length - 1) tools.append(tile_button('→', 'move image later', () => { [list[i + 1], list[i]] = [list[i], list[i + 1]]; redraw(); }));
      tools.append(tile_button('✕', 'remove this image', () => { list.splice(i, 1); redraw(); }));
      tile.append(tools);
    }
    container.append(tile);
  });
  if (!editable) return;
  const chooser = image_chooser(true, async (files) => {
    busy(true);
    try {
      for (const file of files) {
        if (list.length >= IMAGES_MAX) throw new Error(translate('at most 24 images are allowed'));
        list.push(await upload_image(file));
      }
    } catch (failure) {
      fail(error_text(failure));
    } finally {
      busy(false);
      redraw();
    }
  });
  chooser.classList.add('wh-edit-chooser');
  const add = tile_button(translate('Add image'), '', () => chooser.click());
  add.classList.add('wh-edit-add');
  container.append(add, chooser);
}
