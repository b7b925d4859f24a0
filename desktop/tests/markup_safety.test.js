// Texts from the bus reach the page only as text: no source file may parse
// strings into markup.
import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SRC = join(dirname(fileURLToPath(import.meta.url)), '../src');
const FORBIDDEN = ['innerHTML', 'outerHTML', 'insertAdjacentHTML', 'document.write'];

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return path.endsWith('.js') ? [path] : [];
  });
}

describe('interface sources', () => {
  it.each(FORBIDDEN)('never use %s', (word) => {
    const offenders = sources(SRC).filter((path) => readFileSync(path, 'utf8').includes(word));
    expect(offenders).toEqual([]);
  });
});
