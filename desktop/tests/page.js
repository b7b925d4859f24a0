// Puts the interface's markup (desktop/index.html, without its script and
// stylesheet) into the test document.
import { readFileSync } from 'node:fs';
import { vi } from 'vitest';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const INDEX = join(dirname(fileURLToPath(import.meta.url)), '../index.html');

// The interface's modules by path, in every folder under desktop/src.
const MODULES = import.meta.glob('../src/**/*.js');

export function load_index() {
  const html = readFileSync(INDEX, 'utf8')
    .replace(/<link [^>]*>/g, '')
    .replace(/<script [^>]*><\/script>/g, '');
  const doc = new DOMParser().parseFromString(html, 'text/html');
  document.body.replaceWith(document.importNode(doc.body, true));
  document.body.className = '';
}

// The markup in English with fresh copies of the shell and of the page
// modules (names in desktop/src, without ".js"), wired as the start-up wires them. Answers
// {registry, shell, pages}: the registry, the shell and the page modules.
export async function start_pages(...paths) {
  load_index();
  localStorage.setItem('brovask.lang', 'en');
  vi.resetModules();
  const registry = await import('../src/page_registry.js');
  const shell = await import('../src/ui_shell.js');
  const pages = [];
  for (const path of paths) {
    const load = MODULES[`../src/${path}.js`];
    if (!load) throw new Error(`no page module ${path}`);
    pages.push(await load());
  }
  shell.build_element_map([...shell.SHELL_IDS, ...registry.page_ids()]);
  registry.wire_pages(3);
  window.alert = vi.fn();
  window.prompt = vi.fn();
  return { registry, shell, pages };
}
