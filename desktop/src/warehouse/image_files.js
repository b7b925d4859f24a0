// Pictures chosen by the operator: the types a file chooser offers and the
// upload of one file to the dataset folder.
import { imageUpload } from '../ui_api.js';
import { translate } from '../i18n.js';

export const IMAGE_TYPES = 'image/png,image/jpeg,image/webp,image/gif,image/svg+xml';
export const READ_FAILED = 'cannot read the file';

// The file's bytes as Base64 without a data-URL prefix; fails with
// "cannot read the file".
export function read_base64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      const comma = url.indexOf(',');
      if (comma === -1) reject(new Error(translate(READ_FAILED)));
      else resolve(url.slice(comma + 1));
    };
    reader.onerror = () => reject(new Error(translate(READ_FAILED)));
    try {
      reader.readAsDataURL(file);
    } catch {
      reject(new Error(translate(READ_FAILED)));
    }
  });
}

// Uploads the file; answers the stored path.
export async function upload_image(file) {
  const data = await read_base64(file);
  return imageUpload(file.name, data);
}

// A hidden file chooser for pictures; `pick(files)` gets the chosen files.
export function image_chooser(multiple, pick) {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = IMAGE_TYPES;
  input.multiple = multiple;
  input.hidden = true;
  input.addEventListener('change', () => {
    const files = [...(input.files ?? [])];
    input.value = '';
    if (files.length) pick(files);
  });
  return input;
}
