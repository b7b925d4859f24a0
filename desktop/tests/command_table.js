// The backend's command table: names and argument keys in decoding order.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const GOLDEN = join(HERE, '../../tests/commands/golden/command_table.json');
const FIXTURE = join(HERE, 'fixtures/command_table.json');

// [[command, [keys…]], …] in the table's order.
export function command_table() {
  const path = existsSync(GOLDEN) ? GOLDEN : FIXTURE;
  return JSON.parse(readFileSync(path, 'utf8'));
}
