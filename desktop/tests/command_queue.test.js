import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { load_index } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';

let queue;
let bridge;
const $ = (id) => document.getElementById(id);

const entry = (id, state, extra = {}) => ({
  id, correlationId: `c-${id}`, topic: 'iam.account.set-role', state, reason: null,
  createdAt: '2026-03-14T09:00:00.000Z', updatedAt: '2026-03-14T09:00:00.000Z', attempts: 0, ...extra,
});

async function start(list = []) {
  bridge = install_recording_bridge({ commands_list: () => list });
  await queue.wire_command_queue();
}

beforeEach(async () => {
  vi.useFakeTimers();
  load_index();
  localStorage.setItem('brovask.lang', 'en');
  vi.resetModules();
  queue = await import('../src/command_queue.js');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the badge', () => {
  it.each([
    ['no entries', [], 'Commands', 'idle'],
    ['sent and applied count nowhere', [entry('a', 'sent'), entry('b', 'applied')], 'Commands', 'idle'],
    ['one queued', [entry('a', 'queued')], '1 queued offline', 'pending'],
    ['one queued and two failed', [entry('a', 'queued'), entry('b', 'failed'), entry('c', 'failed')],
      '2 need attention · 1 queued offline', 'error'],
  ])('%s', async (_name, list, label, state) => {
    await start(list);
    expect($('queue-badge').textContent).toBe(label);
    expect($('queue-badge').getAttribute('data-state')).toBe(state);
    expect($('queue-badge').hidden).toBe(false);
  });

  it('counts a rejection until the dialog opens, and never again after a refetch', async () => {
    await start([entry('r', 'rejected', { reason: 'no such account' })]);
    expect($('queue-badge').textContent).toBe('1 need attention');
    $('queue-badge').click();
    expect($('commands-dialog').open).toBe(true);
    expect($('queue-badge').textContent).toBe('Commands');
    expect($('queue-badge').getAttribute('data-state')).toBe('idle');
    bridge.emit('bus://queue', 0);
    await queue.refresh_commands();
    expect($('queue-badge').textContent).toBe('Commands');
  });
});

describe('the list', () => {
  it('orders by time descending, equal times by id, with state texts and actions', async () => {
    await start([
      entry('b', 'failed', { reason: 'timeout' }),
      entry('a', 'queued'),
      entry('z', 'sent', { createdAt: '2026-03-14T10:00:00.000Z' }),
      entry('y', 'rejected', { createdAt: '2026-03-14T08:00:00.000Z', reason: 'refused' }),
    ]);
    const rows = [...$('commands-body').children];
    const cells = (row) => [...row.children].map((td) => td.textContent);
    expect(rows.map((r) => cells(r).slice(2, 5))).toEqual([
      ['sent · waiting for the service…', '', ''],
      ['queued', '', 'Discard'],
      ['failed', 'timeout', 'Retry Discard'],
      ['Rejected by the service', 'refused', ''],
    ]);
    expect(rows.map((r) => r.querySelector('.command-state').getAttribute('data-state')))
      .toEqual(['sent', 'queued', 'failed', 'rejected']);
    expect($('commands-empty').hidden).toBe(true);
  });

  it('sends Retry and Discard with the entry id', async () => {
    await start([entry('f1', 'failed')]);
    const [retry, discard] = $('commands-body').querySelectorAll('button');
    retry.click();
    discard.click();
    expect(bridge.calls.filter((c) => c.command.startsWith('command_'))).toEqual([
      { command: 'command_retry', args: { id: 'f1' } },
      { command: 'command_discard', args: { id: 'f1' } },
    ]);
  });

  it('shows the empty line when there are no entries, and keeps the list when a refetch fails', async () => {
    await start([]);
    expect($('commands-empty').hidden).toBe(false);
    queue.on_command_event(entry('q', 'queued'));
    bridge = install_recording_bridge({ commands_list: () => { throw new Error('backend away'); } });
    await expect(queue.refresh_commands()).rejects.toThrow('backend away');
    expect(queue.command_state('q')).toBe('queued');
  });
});

describe('events and the toast', () => {
  it.each([
    ['unknown entry arriving rejected', null, entry('x', 'rejected', { reason: 'bad' }),
      'iam.account.set-role was rejected: bad'],
    ['queued becoming failed', entry('x', 'queued'), entry('x', 'failed', { reason: 'nats down' }),
      'iam.account.set-role could not be sent: nats down'],
    ['failed repeated', entry('x', 'failed'), entry('x', 'failed'), null],
    ['queued becoming sent', entry('x', 'queued'), entry('x', 'sent'), null],
  ])('%s', async (_name, before, event, text) => {
    await start(before ? [before] : []);
    queue.on_command_event(event);
    expect($('command-toast').hidden).toBe(text === null);
    if (text) expect($('command-toast').textContent).toBe(text);
  });

  it('hides the toast after 9 s, restarting for a newer one, and at once on a click', async () => {
    await start([]);
    queue.on_command_event(entry('a', 'failed'));
    vi.advanceTimersByTime(8_000);
    queue.on_command_event(entry('b', 'rejected', { topic: 'orders.order.cancel' }));
    vi.advanceTimersByTime(8_000);
    expect($('command-toast').hidden).toBe(false);
    expect($('command-toast').textContent).toBe('orders.order.cancel was rejected: ');
    vi.advanceTimersByTime(1_000);
    expect($('command-toast').hidden).toBe(true);
    queue.on_command_event(entry('c', 'failed'));
    $('command-toast').click();
    expect($('command-toast').hidden).toBe(true);
  });

  it('removes a discarded entry; an unknown discarded id changes nothing', async () => {
    await start([entry('a', 'queued')]);
    queue.on_command_event({ id: 'nobody', state: 'discarded' });
    expect(queue.command_entries.size).toBe(1);
    queue.on_command_event({ id: 'a', state: 'discarded' });
    expect(queue.command_state('a')).toBeUndefined();
    expect($('queue-badge').textContent).toBe('Commands');
  });

  it('tells state listeners each stored entry, each change a refetch brings, and each discard', async () => {
    await start([]);
    const seen = [];
    queue.on_command_state((e) => seen.push(`${e.id}:${e.state}`));
    queue.on_command_event(entry('a', 'queued'));
    queue.on_command_event(entry('a', 'sent'));
    bridge = install_recording_bridge({ commands_list: () => [entry('a', 'applied'), entry('b', 'queued')] });
    await queue.refresh_commands();
    await queue.refresh_commands();
    queue.on_command_event({ id: 'b', state: 'discarded' });
    expect(seen).toEqual(['a:queued', 'a:sent', 'a:applied', 'b:queued', 'b:discarded']);
  });

  it('refetches the list on every queue event', async () => {
    const { registered_pages } = await import('../src/page_registry.js');
    const page = registered_pages().find((p) => p.name === 'commands');
    await start([]);
    page.start[7]();
    await vi.runAllTimersAsync();
    bridge.emit('bus://queue', 3);
    bridge.emit('bus://queue', 4);
    await vi.runAllTimersAsync();
    expect(bridge.calls.filter((c) => c.command === 'commands_list').length).toBe(3);
  });
});
