import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { load_index } from './page.js';
import { install_recording_bridge } from './recording_bridge.js';

let settings;
let bridge;
const $ = (id) => document.getElementById(id);
const NOW = new Date('2026-03-14T09:00:00.000Z').getTime();
const settle = () => vi.advanceTimersByTimeAsync(0);

const APP = { name: 'Brovask Desk', version: '0.1.3', updaterConfigured: true, updaterError: null };

async function start(answers = {}) {
  bridge = install_recording_bridge({ app_info: APP, ...answers });
  settings.wire_settings_page();
  await settle();
}
const sent = (command) => bridge.calls.filter((c) => c.command === command);

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  load_index();
  localStorage.clear();
  localStorage.setItem('brovask.lang', 'en');
  vi.resetModules();
  settings = await import('../src/settings.js');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('validate_numbering', () => {
  it.each([
    ['33 characters', 'P'.repeat(33), '', '', 'The prefix must be 1–32 characters.'],
    ['spaces only', '   ', '', '', 'The prefix must be 1–32 characters.'],
    ['pad 0', 'INV', '0', '', 'Pad must be a whole number between 1 and 10.'],
    ['pad 11', 'INV', '11', '', 'Pad must be a whole number between 1 and 10.'],
    ['pad 1.5', 'INV', '1.5', '', 'Pad must be a whole number between 1 and 10.'],
    ['pad -3', 'INV', '-3', '', 'Pad must be a whole number between 1 and 10.'],
    ['start 1000000001', 'INV', '', '1000000001', 'Start number must be a whole number between 1 and 1000000000.'],
    ['start in words', 'INV', '', 'сто', 'Start number must be a whole number between 1 and 1000000000.'],
  ])('refuses %s', (_name, prefix, pad, start, error) => {
    expect(settings.validate_numbering('invoice', prefix, pad, start)).toEqual({ error });
  });

  it.each([
    ['32 characters, empty pad and start left out', ` ${'P'.repeat(32)} `, '', '  ',
      { documentType: 'invoice', prefix: 'P'.repeat(32) }],
    ['start 1000000000 and pad 10', 'ФК', ' 10 ', '1000000000',
      { documentType: 'invoice', prefix: 'ФК', pad: 10, startNumber: 1000000000 }],
  ])('accepts %s', (_name, prefix, pad, start, input) => {
    expect(settings.validate_numbering('invoice', prefix, pad, start)).toEqual({ input });
  });
});

describe('numbering rows', () => {
  it('builds one row per type with labelled inputs; Enter saves the row', async () => {
    await start({ set_numbering_config: { queued: false } });
    expect($('numbering-body').children.length).toBe(4);
    expect($('numbering-proforma-pad').getAttribute('aria-label')).toBe('Proforma — Pad (digits)');
    expect($('numbering-debit_notice-startNumber').inputMode).toBe('numeric');
    $('numbering-invoice-prefix').value = 'INV';
    $('numbering-invoice-pad').value = '6';
    $('numbering-invoice-prefix').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle();
    expect(sent('set_numbering_config')).toEqual([
      { command: 'set_numbering_config', args: { input: { documentType: 'invoice', prefix: 'INV', pad: 6 } } },
    ]);
    expect($('numbering-status').textContent).toBe('numbering saved — the invoicing register folds it');
    expect($('numbering-status').hidden).toBe(false);
    expect($('numbering-invoice-prefix').value).toBe('INV');
  });

  it('hides the first save\'s status before the second row shows its own', async () => {
    await start({ set_numbering_config: { queued: true } });
    $('numbering-invoice-prefix').value = 'INV';
    await settings.save_numbering('invoice');
    expect($('numbering-status').textContent).toBe('numbering saved — queued until the bus is back');
    $('numbering-proforma-prefix').value = '';
    await settings.save_numbering('proforma');
    expect($('numbering-status').hidden).toBe(true);
    expect($('numbering-error').textContent).toBe('The prefix must be 1–32 characters.');
    expect(sent('set_numbering_config').length).toBe(1);
  });

  it('shows a refusal without its leading "Error: "', async () => {
    await start({ set_numbering_config: () => { throw new Error('Error: prefix is taken'); } });
    $('numbering-credit_notice-prefix').value = 'КИ';
    await settings.save_numbering('credit_notice');
    expect($('numbering-error').textContent).toBe('prefix is taken');
    expect($('numbering-status').hidden).toBe(true);
  });
});

describe('the About and Updates panes', () => {
  it('shows the app and "not configured" with the button disabled and its tooltip', async () => {
    await start({ app_info: { ...APP, updaterConfigured: false } });
    expect($('stat-version').textContent).toBe('v0.1.3');
    expect($('settings-app-name').textContent).toBe('—');
    await settings.load_app_info();
    expect($('settings-app-name').textContent).toBe('Brovask Desk');
    expect($('settings-app-version').textContent).toBe('v0.1.3');
    expect($('updater-status').textContent).toBe('not configured in this build');
    expect($('updater-status').dataset.state).toBe('warn');
    expect($('check-update-btn').disabled).toBe(true);
    expect($('check-update-btn').title).toBe('release builds embed the updater key and endpoint');
    await settings.check_updates_now();
    expect($('check-error').hidden).toBe(false);
    expect(sent('check_for_update').length).toBe(0);
  });

  it('runs a check before the app information has arrived', async () => {
    await start({ check_for_update: { available: false, currentVersion: '0.1.3', error: null } });
    expect($('check-update-btn').disabled).toBe(false);
    $('check-update-btn').click();
    await settle();
    expect(sent('check_for_update').length).toBe(1);
    expect($('updater-last-check').textContent).toBe(`last checked: ${new Date(NOW).toLocaleString()}`);
  });

  it.each([
    ['nothing new', { available: false, currentVersion: '0.1.3', error: null }, 'up to date', 'ok', ''],
    ['a release', { available: true, availableVersion: '0.2.0', currentVersion: '0.1.3', notes: '' },
      'update available: 0.2.0', 'warn', ''],
    ['an answer with an error', { available: false, error: 'signature mismatch' }, 'check failed', 'err',
      'signature mismatch'],
  ])('a manual check finding %s', async (_name, answer, chip, state, error) => {
    await start({ check_for_update: answer });
    await settings.load_app_info();
    await settings.check_updates_now();
    expect($('updater-status').textContent).toBe(chip);
    expect($('updater-status').dataset.state).toBe(state);
    expect($('check-error').textContent).toBe(error);
    expect($('check-error').hidden).toBe(!error);
    expect($('check-update-btn').disabled).toBe(false);
  });

  it('keeps a failed check as "check failed" with its text', async () => {
    await start({ check_for_update: () => { throw new Error('updater unavailable: no network'); } });
    await settings.load_app_info();
    await settings.check_updates_now();
    expect($('updater-status').textContent).toBe('check failed');
    expect($('check-error').textContent).toBe('updater unavailable: no network');
  });

  it('shows the snooze and the last check from storage', async () => {
    localStorage.setItem('brovask.snoozeUntil', String(NOW + 600_000));
    await start();
    settings.render_settings();
    expect($('updater-snooze').textContent.startsWith('reminders paused until ')).toBe(true);
    expect($('updater-last-check').textContent).toBe('last checked: never');
    localStorage.setItem('brovask.snoozeUntil', String(NOW - 1));
    settings.render_settings();
    expect($('updater-snooze').textContent).toBe('no snooze active');
  });
});

describe('tabs and language', () => {
  it('shows one pane per tab', async () => {
    await start();
    $('general-tab-numbering').click();
    const panes = ['about', 'language', 'numbering', 'updates'];
    expect(panes.map((p) => !$(`general-pane-${p}`).hidden)).toEqual([false, false, true, false]);
    expect(panes.map((p) => $(`general-tab-${p}`).getAttribute('aria-selected'))).toEqual(['false', 'false', 'true', 'false']);
  });

  it('switches the language from the select', async () => {
    await start();
    expect($('lang-select').value).toBe('en');
    $('lang-select').value = 'bg';
    $('lang-select').dispatchEvent(new Event('change'));
    await vi.runAllTimersAsync();
    expect(localStorage.getItem('brovask.lang')).toBe('bg');
  });
});
