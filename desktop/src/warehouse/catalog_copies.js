// The page's own copies of company catalogs it has republished. A catalog is
// published whole, so a second change made before the first one's fact
// comes back must build on the first change, not on the model's older row.
// A copy lasts until its command is refused or discarded, or until, once
// applied, the firm's row arrives with a newer `seq` than it had when the
// copy was published.

const deep = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// The envelope of a catalog row as the publish command takes it; `display`
// is left out when the row has none (the schema takes only an object).
export function catalog_envelope(row) {
  const envelope = {
    firmId: row.firmId, templateVersion: row.templateVersion, company: deep(row.company), nodes: deep(row.nodes ?? []),
  };
  if (row.display && typeof row.display === 'object') envelope.display = deep(row.display);
  return envelope;
}

const seq_of = (row) => (typeof row?.seq === 'number' ? row.seq : -Infinity);

// `state_of(id)`: the last known state of a command.
export function catalog_copies(state_of) {
  const copies = new Map();

  // The envelope a change builds on: a deep copy of the newest one.
  function base(row) {
    const copy = copies.get(row.firmId);
    return copy ? deep(copy.catalog) : catalog_envelope(row);
  }

  // Keeps the published envelope; `row` is the model's row at publishing
  // (or none), `id` the receipt's id.
  function published(catalog, id, row) {
    copies.set(catalog.firmId, { catalog: deep(catalog), id, seq: seq_of(row), applied: false });
  }

  // A command's new state: answers the firm whose copy it dropped, or none.
  function on_state(entry) {
    for (const [firm, copy] of copies) {
      if (copy.id !== entry?.id) continue;
      if (entry.state === 'applied') copy.applied = true;
      if (entry.state === 'rejected' || entry.state === 'discarded') {
        copies.delete(firm);
        return firm;
      }
    }
    return undefined;
  }

  // The catalog rows of a new model: a copy whose command is applied gives
  // way to a row newer than the one it was built on.
  function on_rows(rows) {
    const by_firm = new Map((rows ?? []).map((row) => [row.firmId, row]));
    for (const [firm, copy] of copies) {
      const applied = copy.applied || state_of?.(copy.id) === 'applied';
      if (applied && seq_of(by_firm.get(firm)) > copy.seq) copies.delete(firm);
    }
  }

  // Forgets the copy of a firm (its catalog was deleted).
  function forget(firm) {
    copies.delete(firm);
  }

  return { base, published, on_state, on_rows, forget, has: (firm) => copies.has(firm) };
}
