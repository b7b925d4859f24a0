import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { load_index } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';

let updates;
let unsaved;
let bridge;
const $ = (id) => document.getElementById(id);
const NOW = new Date('2026-03-14T09:00:00.000Z').getTime();

const release = (extra = {}) => ({
  available: true, currentVersion: '0.1.3', availableVersion: '0.2.0', notes: 'Нови цени\nПо-бърз поток',
  error: null, updaterConfigured: true, ...extra,
});

function install(answers = {}) {
  bridge = install_recording_bridge({ check_for_update: release(), install_update: null, ...answers });
}
const sent = (command) => bridge.calls.filter((c) => c.command === command);

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  load_index();
  localStorage.clear();
  localStorage.setItem('brovask.lang', 'en');
  vi.resetModules();
  updates = await import('../src/updates.js');
  unsaved = await import('../src/unsaved_work.js');
  // happy-dom's dialogs: showModal opens, close closes; Escape arrives as "cancel".
  install();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the schedule', () => {
  it('checks 15 s after start and 6 hours after start, not 6 hours after the first check', async () => {
    install({ check_for_update: release({ available: false }) });
    updates.start_updater();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(sent('check_for_update').length).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent('check_for_update').length).toBe(1);
    expect(localStorage.getItem('brovask.lastCheckAt')).toBe(String(NOW + 15_000));
    await vi.advanceTimersByTimeAsync(21_600_000 - 15_000 - 1);
    expect(sent('check_for_update').length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent('check_for_update').length).toBe(2);
  });

  it.each([
    ['a snooze 10 minutes ahead: a notification, no dialog', String(NOW + 15_000 + 600_000), 1, false],
    ['a snooze that is not a number: the dialog', 'soon', 0, true],
    ['a snooze that ended: the dialog', String(NOW - 1), 0, true],
  ])('%s', async (_name, stored, notified, opened) => {
    localStorage.setItem('brovask.snoozeUntil', stored);
    updates.start_updater();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(sent('notify_update_available')).toEqual(notified ? [{ command: 'notify_update_available', args: { version: '0.2.0' } }] : []);
    expect($('update-dialog').open).toBe(opened);
  });

  it('refuses a second check while one runs, and opens nothing for an answer with an error', async () => {
    let answer;
    install({ check_for_update: () => new Promise((resolve) => { answer = resolve; }) });
    const first = updates.run_update_check();
    await expect(updates.run_update_check()).rejects.toThrow('update check already in progress');
    answer(release({ available: false, error: 'signature mismatch' }));
    await expect(updates.manual_update_check()).resolves.toMatchObject({ checked: false });
    await first;
    install({ check_for_update: release({ available: false, error: 'bad' }) });
    await expect(updates.manual_update_check()).resolves.toEqual({ checked: true, result: release({ available: false, error: 'bad' }) });
    expect($('update-dialog').open).toBe(false);
  });
});

describe('the offer', () => {
  it('counts 10 → 0 and then installs without a click', async () => {
    updates.offer_update(release());
    expect($('update-dialog').open).toBe(true);
    expect($('update-countdown').textContent).toBe('10');
    expect($('update-headline').textContent).toBe('Version 0.2.0 is available');
    expect($('update-notes').textContent).toBe('Нови цени\nПо-бърз поток');
    await vi.advanceTimersByTimeAsync(5_000);
    expect($('update-countdown').textContent).toBe('5');
    expect($('update-ring').style.getPropertyValue('--p')).toBe('50');
    expect(sent('install_update').length).toBe(0);
    await vi.advanceTimersByTimeAsync(5_000);
    expect($('update-countdown').textContent).toBe('0');
    expect(sent('install_update').length).toBe(1);
    expect($('update-dialog').dataset.phase).toBe('error');
    expect($('update-error').textContent).toBe('install finished but the app did not restart');
  });

  it('rests at 0 with the hint hidden while there is unsaved work; a click installs anyway', async () => {
    unsaved.register_unsaved_work(() => true);
    updates.start_updater();
    updates.offer_update(release());
    await vi.advanceTimersByTimeAsync(12_000);
    expect($('update-countdown').textContent).toBe('0');
    expect($('update-hint').hidden).toBe(true);
    expect(sent('install_update').length).toBe(0);
    expect($('update-dialog').open).toBe(true);
    $('update-install-btn').click();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('install_update').length).toBe(1);
  });

  it('shows the running version for blank notes', () => {
    updates.offer_update(release({ notes: '   ' }));
    expect($('update-notes').textContent).toBe('Your current version is 0.1.3.');
  });

  it('keeps Install disabled while installing and shows a failure in phase "error"', async () => {
    let fail;
    install({ install_update: () => new Promise((_, reject) => { fail = reject; }) });
    updates.start_updater();
    updates.offer_update(release());
    $('update-install-btn').click();
    expect($('update-install-btn').disabled).toBe(true);
    expect($('update-dialog').dataset.phase).toBe('installing');
    expect($('update-progress-wrap').hidden).toBe(false);
    expect($('update-progress-label').textContent).toBe('downloading…');
    $('update-install-btn').click();
    fail(new Error('the package signature does not verify'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('install_update').length).toBe(1);
    expect($('update-dialog').dataset.phase).toBe('error');
    expect($('update-error').textContent).toBe('the package signature does not verify');
    expect($('update-install-btn').disabled).toBe(false);
  });

  it.each([
    ['the snooze button', () => $('update-snooze-btn').click(), true],
    ['Escape while offering', () => $('update-dialog').dispatchEvent(new Event('cancel', { cancelable: true })), true],
  ])('%s stops the countdown, snoozes an hour and closes', async (_name, act) => {
    updates.start_updater();
    updates.offer_update(release());
    act();
    expect($('update-dialog').open).toBe(false);
    expect(localStorage.getItem('brovask.snoozeUntil')).toBe(String(NOW + 3_600_000));
    expect(updates.snooze_until()).toBe(NOW + 3_600_000);
    await vi.advanceTimersByTimeAsync(11_000);
    expect(sent('install_update').length).toBe(0);
  });

  it('lets Escape close without a snooze while installing', () => {
    install({ install_update: () => new Promise(() => {}) });
    updates.start_updater();
    updates.offer_update(release());
    $('update-install-btn').click();
    const cancel = new Event('cancel', { cancelable: true });
    $('update-dialog').dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(false);
    expect(localStorage.getItem('brovask.snoozeUntil')).toBeNull();
  });
});

describe('progress', () => {
  it.each([
    [{ received: 1536, total: null }, 'downloading… 1.5 KB', ''],
    [{ received: 1048576, total: 2097152 }, 'downloading… 50% (1.0 MB of 2.0 MB)', '50%'],
    [{ received: 3000, total: 2000 }, 'downloading… 100% (2.9 KB of 2.0 KB)', '100%'],
    [{ received: 500, total: 0 }, 'downloading… 500 B', ''],
  ])('%j', (progress, label, width) => {
    updates.show_progress(progress);
    expect($('update-progress-label').textContent).toBe(label);
    expect($('update-progress-bar').style.width).toBe(width);
  });

  it('follows updater://progress events', async () => {
    updates.start_updater();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('updater://progress', { received: 2048, total: 4096 });
    expect($('update-progress-label').textContent).toBe('downloading… 50% (2.0 KB of 4.0 KB)');
  });

  it.each([[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1048575, '1024.0 KB'], [1048576, '1.0 MB']])(
    'format_bytes(%d) is %s', (n, text) => expect(updates.format_bytes(n)).toBe(text),
  );
});
