// The backend's command table, as its tests write it: [[command, [keys…]], …]
// in the table's order.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const GOLDEN = join(dirname(fileURLToPath(import.meta.url)), '../../tests/commands/golden/command_table.json');

export function command_table() {
  return JSON.parse(readFileSync(GOLDEN, 'utf8'));
}
