// A dictionary that fails to load leaves its keys in English; the others
// still translate.
import { expect, it, vi } from 'vitest';
import { init_i18n, translate } from '../src/i18n.js';

vi.mock('../src/locales/bg/updater.json', () => {
  throw new Error('the module could not be read');
});

it('shows the keys of a namespace that failed to load in English', async () => {
  await init_i18n();
  expect(translate('Version {v} is available', { v: '1.2.0' })).toBe('Version 1.2.0 is available');
  expect(translate('update check already in progress')).toBe('update check already in progress');
  expect(translate('Commands')).toBe('Команди');
  expect(translate('Copy')).toBe('Копирай');
  expect(document.documentElement.getAttribute('lang')).toBe('bg');
});
