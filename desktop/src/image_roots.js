// The three image folders the backend reports at start; read once.
import { hendrakImagesRoot, imagesRoot, zeltImagesRoot } from './ui_api.js';

const roots = { dataset: null, hendrak: null, zelt: null };

async function root_of(ask) {
  try {
    const answer = await ask();
    return typeof answer === 'string' && answer !== '' ? answer : null;
  } catch {
    return null;
  }
}

// Asks for the dataset, Hendrak and Zelt roots in this order; a failure or an
// empty answer leaves that root unknown.
export async function load_image_roots() {
  roots.dataset = await root_of(imagesRoot);
  roots.hendrak = await root_of(hendrakImagesRoot);
  roots.zelt = await root_of(zeltImagesRoot);
}

// The roots as read: {dataset, hendrak, zelt}, each a path or null.
export function image_roots() {
  return { ...roots };
}

// Whether the dataset root is known (uploads need it).
export function has_dataset_root() {
  return roots.dataset !== null;
}
