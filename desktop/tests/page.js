// Puts the interface's markup (desktop/index.html, without its script and
// stylesheet) into the test document.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const INDEX = join(dirname(fileURLToPath(import.meta.url)), '../index.html');

export function load_index() {
  const html = readFileSync(INDEX, 'utf8')
    .replace(/<link [^>]*>/g, '')
    .replace(/<script [^>]*><\/script>/g, '');
  const doc = new DOMParser().parseFromString(html, 'text/html');
  document.body.replaceWith(document.importNode(doc.body, true));
  document.body.className = '';
}
