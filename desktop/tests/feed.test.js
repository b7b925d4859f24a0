import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { load_index } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';

// The feed keeps its buffer and view state for the page's life: every case
// loads the module afresh.
let feed;
const $ = (id) => document.getElementById(id);
const rows = () => [...$('feed-list').children];

let next_seq = 1;
function item({ type = 'orders.order.created', correlationId, applied = true, occurredAt, data = {}, id } = {}) {
  const seq = next_seq++;
  const envelope = {
    id: id ?? `ev${String(seq).padStart(6, '0')}-aaaa-bbbb`,
    type,
    version: 2,
    source: 'firm-service',
    occurredAt: occurredAt ?? new Date().toISOString(),
    data,
  };
  if (correlationId) envelope.correlationId = correlationId;
  return { envelope, streamSequence: seq, applied, deliveryCount: 1 };
}
const many = (n, make = () => item()) => Array.from({ length: n }, make);

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-14T09:26:53.589Z'));
  next_seq = 1;
  load_index();
  install_recording_bridge();
  vi.resetModules();
  feed = await import('../src/feed.js');
  feed.wire_feed();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the buffer', () => {
  it('trims to the newest 250 on the append that passes 500, then grows again', () => {
    const buffer = [];
    const items = many(501);
    for (const it of items) feed.feed_append(buffer, it);
    expect(buffer.length).toBe(250);
    expect(buffer[0]).toBe(items[251]);
    expect(buffer.at(-1)).toBe(items[500]);
    for (const it of many(250)) feed.feed_append(buffer, it);
    expect(buffer.length).toBe(500);
  });

  it('keeps a start-up fill of 500 whole until the first append', () => {
    const fill = many(500);
    const buffer = [...fill];
    feed.render_feed(buffer);
    expect($('feed-count').textContent).toBe('500');
    expect(rows().length).toBe(250);
    feed.feed_append(buffer, item());
    expect(buffer.length).toBe(250);
    expect(buffer[0]).toBe(fill[251]);
  });

  it('coalesces arrivals into one redraw per frame and draws nothing while paused', () => {
    const buffer = [];
    feed.render_feed(buffer);
    feed.feed_append(buffer, item());
    feed.feed_append(buffer, item());
    expect(rows().length).toBe(0);
    vi.advanceTimersToNextFrame();
    expect(rows().length).toBe(2);

    $('feed-pause').click();
    expect($('feed-pause').textContent).toBe('Resume');
    expect($('feed-pause').getAttribute('data-active')).toBe('true');
    feed.feed_append(buffer, item({ type: 'iam.user.created' }));
    vi.advanceTimersToNextFrame();
    expect(rows().length).toBe(2);
    // A control change redraws with what arrived during the pause.
    const search = $('feed-search');
    search.value = 'iam.user';
    search.dispatchEvent(new Event('input'));
    expect(rows().length).toBe(1);
    $('feed-pause').click();
    expect($('feed-pause').textContent).toBe('Pause');
  });
});

describe('the match rule', () => {
  const sample = [
    item({ type: 'orders.order.created', applied: true, data: { customer: 'Иван Петров' } }),
    item({ type: 'iam.user.created', applied: false, correlationId: 'CORR-XYZ-1' }),
    item({ type: 'warehouse.stock.received', applied: true }),
  ];
  it.each([
    ['all, no text', 'all', '', [0, 1, 2]],
    ['applied only', 'applied', '', [0, 2]],
    ['observed only', 'observed', '', [1]],
    ['text in the data, any case', 'all', '  иван ', [0]],
    ['text in the correlation id, lower-cased', 'all', 'corr-xyz', [1]],
    ['text and the applied choice together', 'applied', 'created', [0]],
    ['text that matches nothing', 'all', 'nothing-like-this', []],
  ])('%s', (_name, applied, text, expected) => {
    const state = { ...feed.feed_state, applied, text };
    expect(sample.map((it, i) => (feed.feed_matches(state, it) ? i : -1)).filter((i) => i >= 0)).toEqual(expected);
  });

  it('counts window/buffer while a filter hides items, the plain length once it is cleared', () => {
    const buffer = many(12);
    feed.render_feed(buffer);
    const search = $('feed-search');
    search.value = 'no-such-type';
    search.dispatchEvent(new Event('input'));
    expect(rows().length).toBe(0);
    expect($('feed-count').textContent).toBe('0/12');
    search.value = '';
    search.dispatchEvent(new Event('input'));
    expect($('feed-count').textContent).toBe('12');
  });

  it('lists only observed items under "observed", each marked in its meta line', () => {
    feed.render_feed([item({ applied: true }), item({ applied: false }), item({ applied: false })]);
    const select = $('feed-applied');
    select.value = 'observed';
    select.dispatchEvent(new Event('change'));
    expect(rows().length).toBe(2);
    for (const row of rows()) {
      expect(row.getAttribute('data-applied')).toBe('false');
      expect(row.querySelector('.feed-meta').textContent.endsWith(' · observed only')).toBe(true);
    }
  });
});

describe('rows', () => {
  it('draws an item newest first with its type, version, sequence, time and meta line', () => {
    const items = [
      item({ type: 'first.fact' }),
      item({ type: 'second.fact', correlationId: 'c0ffee00-1234-5678' }),
    ];
    feed.render_feed(items);
    const [top, bottom] = rows();
    expect(top.querySelector('.feed-type').textContent).toBe('second.fact');
    expect(bottom.querySelector('.feed-type').textContent).toBe('first.fact');
    expect(top.querySelector('.feed-ver').textContent).toBe('v2');
    expect(top.querySelector('.feed-seq').textContent).toBe('#2');
    expect(top.querySelector('.feed-meta').textContent).toBe(`firm-service · ${items[1].envelope.id.slice(0, 8)} · ↳ c0ffee00`);
    expect(top.getAttribute('role')).toBe('button');
    expect(top.tabIndex).toBe(0);
  });

  it('shows a time that does not parse unchanged and leaves it out of the rate', () => {
    feed.render_feed([
      item({ occurredAt: 'not a time' }),
      item({ occurredAt: '2026-03-14T09:26:00.000Z' }),
      item({ occurredAt: '2026-03-14T09:25:00.000Z' }),
    ]);
    expect($('feed-rate').textContent).toBe('1/min');
    expect(rows().at(-1).querySelector('.feed-time').textContent).toBe('not a time');
  });

  it('opens the envelope alone in the dialog, by click and by Enter', () => {
    const it0 = item({ data: { a: 1 } });
    feed.render_feed([it0]);
    rows()[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect($('feed-event-dialog').open).toBe(true);
    expect($('feed-event-json').textContent).toBe(JSON.stringify(it0.envelope, null, 2));
    $('feed-event-close').click();
    expect($('feed-event-dialog').open).toBe(false);
  });

  it('marks Copied only when the clipboard write succeeds', async () => {
    feed.render_feed([item()]);
    rows()[0].click();
    const write = vi.spyOn(navigator.clipboard, 'writeText');
    write.mockRejectedValueOnce(new Error('denied'));
    $('feed-event-copy').click();
    await vi.runAllTimersAsync();
    expect($('feed-event-copy').textContent).toBe('Copy');
    write.mockResolvedValueOnce(undefined);
    $('feed-event-copy').click();
    await vi.runAllTimersAsync();
    expect($('feed-event-copy').textContent).toBe('Copied');
  });
});

describe('grouping', () => {
  const group_on = () => {
    const box = $('feed-group');
    box.checked = !box.checked;
    box.dispatchEvent(new Event('change'));
  };

  it('folds a chain of three into one row: oldest type and time, +2, newest sequence, types in order', async () => {
    const chain = [
      item({ type: 'orders.order.create', correlationId: 'chain-1', occurredAt: '2026-03-14T09:00:00.000Z' }),
      item({ type: 'orders.order.created', correlationId: 'chain-1' }),
      item({ type: 'orders.order.created', correlationId: 'chain-1' }),
    ];
    const loose = item({ type: 'loose.fact' });
    feed.render_feed([chain[0], loose, chain[1], chain[2]]);
    group_on();
    const drawn = rows();
    expect(drawn.length).toBe(2);
    // The folded chain stands where its oldest item stands: below the loose fact.
    const group = drawn[1];
    expect(group.classList.contains('feed-group')).toBe(true);
    expect(group.querySelector('.feed-type').textContent).toBe('orders.order.create');
    expect(group.querySelector('.feed-ver').textContent).toBe('+2');
    expect(group.querySelector('.feed-seq').textContent).toBe(`#${chain[2].streamSequence}`);
    const { format_time } = await import('../src/i18n.js');
    expect(group.querySelector('.feed-time').textContent).toBe(format_time('2026-03-14T09:00:00.000Z'));
    expect(group.querySelector('.feed-meta').textContent).toBe('orders.order.create → orders.order.created');
    expect(group.getAttribute('data-applied')).toBe('true');
    expect(drawn[0].classList.contains('feed-group')).toBe(false);
  });

  it('gives a chain holding one observed fact data-applied "false"', () => {
    feed.render_feed([item({ correlationId: 'c' }), item({ correlationId: 'c', applied: false })]);
    group_on();
    expect(rows()[0].getAttribute('data-applied')).toBe('false');
  });

  it('draws a chain partly outside the window as a plain row, and never folds items without a chain', () => {
    const outside = item({ correlationId: 'split' });
    const rest = many(feed.FEED_SHOWN - 1);
    const inside = item({ correlationId: 'split' });
    feed.render_feed([outside, ...rest, inside]);
    group_on();
    expect(rows().length).toBe(feed.FEED_SHOWN);
    expect(rows().some((row) => row.classList.contains('feed-group'))).toBe(false);
  });

  it('keeps an expanded chain expanded after unticking and ticking again', () => {
    feed.render_feed([item({ correlationId: 'x' }), item({ correlationId: 'x' })]);
    group_on();
    rows()[0].click();
    expect(rows().length).toBe(2);
    group_on();
    group_on();
    expect(rows().length).toBe(2);
    expect(feed.feed_state.expanded.has('x')).toBe(true);
  });
});

describe('the export', () => {
  it('holds the matching envelopes of the whole buffer, oldest first, in compact JSON', () => {
    const buffer = [...many(300), item({ type: 'rare.fact', data: { b: 2, a: 1 } }), item({ type: 'rare.fact' })];
    const text = feed.feed_export_text(buffer, { ...feed.feed_state, text: 'rare' });
    expect(text).toBe(`${JSON.stringify(buffer[300].envelope)}\n${JSON.stringify(buffer[301].envelope)}\n`);
    expect(text.split('\n')[0]).toContain('{"b":2,"a":1}');
  });

  it('is a single line feed when nothing matches', () => {
    expect(feed.feed_export_text([item()], { ...feed.feed_state, text: 'nothing' })).toBe('\n');
  });

  it('names the file from the current time', () => {
    expect(feed.feed_export_name()).toBe('event-feed-2026-03-14T09-26-53-589Z.jsonl');
  });

  it('offers a download of type application/jsonl and releases its address', () => {
    const made = [];
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => { made.push(blob); return 'blob:x'; });
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    let offered = null;
    document.addEventListener('click', (event) => {
      offered = event.target.download;
      event.preventDefault();
    }, { once: true });
    feed.render_feed([item()]);
    $('feed-export').click();
    expect(made[0].type).toBe('application/jsonl');
    expect(offered).toBe('event-feed-2026-03-14T09-26-53-589Z.jsonl');
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(30_000);
    expect(revoke).toHaveBeenCalledWith('blob:x');
    create.mockRestore();
    revoke.mockRestore();
  });
});

describe('start-up', () => {
  it('fills from the snapshot and appends every bus item in order', async () => {
    const bridge = install_recording_bridge();
    const { registered_pages } = await import('../src/page_registry.js');
    const page = registered_pages().find((p) => p.name === 'feed');
    page.start[7]();
    await vi.runAllTimersAsync();
    page.start[10]({ answer: { recent: [item({ type: 'old.fact' })] } });
    expect(rows().length).toBe(1);
    bridge.emit('bus://feed', [item({ type: 'new.one' }), item({ type: 'new.two' })]);
    vi.advanceTimersToNextFrame();
    expect(rows().map((r) => r.querySelector('.feed-type').textContent)).toEqual(['new.two', 'new.one', 'old.fact']);
  });
});
