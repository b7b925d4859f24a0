// The next free product code of a firm, from the codes its products carry.

// A letter, the shortest run of letters and digits, an optional separator and
// the final digits. Codes are ASCII, as the bus's code pattern allows.
const CODE = /^([A-Za-z][A-Za-z0-9]*?)[-._]?([0-9]+)$/;
const MAX_WIDTH = 6;

// The most used prefix of the codes (ties to the one that sorts first), else
// the firm name's first three ASCII letters upper-cased, else "ART"; then
// "-" and the highest number of that prefix plus one, padded to its width.
export function suggest_sku(firm_name, codes) {
  const counts = new Map();
  for (const raw of codes ?? []) {
    const match = CODE.exec(String(raw ?? '').trim());
    if (match) counts.set(match[1], (counts.get(match[1]) ?? 0) + 1);
  }
  let prefix = '';
  let best = 0;
  for (const candidate of [...counts.keys()].sort((a, b) => a.localeCompare(b))) {
    if (counts.get(candidate) > best) {
      prefix = candidate;
      best = counts.get(candidate);
    }
  }
  if (!prefix) {
    const letters = String(firm_name ?? '').match(/[A-Za-z]/g) ?? [];
    prefix = letters.length ? letters.slice(0, 3).join('').toUpperCase() : 'ART';
  }
  const numbered = new RegExp(`^${prefix}[-._]?([0-9]+)$`, 'i');
  let highest = 0n;
  let width = 1;
  let found = false;
  for (const raw of codes ?? []) {
    const match = numbered.exec(String(raw ?? '').trim());
    if (!match) continue;
    const number = BigInt(match[1]);
    if (!found || number > highest) {
      highest = number;
      width = Math.min(match[1].length, MAX_WIDTH);
      found = true;
    }
  }
  return `${prefix}-${String(highest + 1n).padStart(width, '0')}`;
}
