// The catalogue health lines of the damask overview, in the interface's
// language.
import { translate } from '../i18n.js';

// How many fabrics a line names at the most.
export const NAMED_AT_MOST = 8;

// The two lines of the catalogue's health: the fabrics several firms offer
// (named when there are eight or fewer) and the entries without a group
// (the first eight named, firm and fabric).
export function catalog_health(overview, firm_name, fabric_name) {
  const { shared, groupless } = overview;
  let offered = shared.length
    ? translate('{n} fabrics offered by more than one company', { n: shared.length })
    : translate('no cross-company fabric duplicates');
  if (shared.length && shared.length <= NAMED_AT_MOST) offered += ` — ${shared.map(fabric_name).join(', ')}`;
  const ungrouped = groupless.length
    ? `${translate('{n} fabrics without a price group', { n: groupless.length })} — ${groupless.slice(0, NAMED_AT_MOST)
      .map(({ firmId, fabricId }) => `${firm_name(firmId)} · ${fabric_name(fabricId)}`).join(', ')}`
    : translate('every fabric has a price group');
  return [offered, ungrouped];
}
