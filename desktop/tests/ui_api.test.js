import { beforeEach, describe, expect, it } from 'vitest';
import { install_recording_bridge } from './recording_bridge.js';
import * as api from '../src/ui_api.js';
import { command_table } from './command_table.js';

let bridge;
beforeEach(() => {
  bridge = install_recording_bridge();
});

// The client function of each command the interface calls, and how its
// parameters map onto the command's arguments when it differs from the rule
// (positional parameters sent under the command's keys in table order).
const CLIENTS = {
  snapshot: 'loadSnapshot', app_info: 'getAppInfo', check_for_update: 'checkForUpdate',
  install_update: 'installUpdate', notify_update_available: 'notifyUpdateAvailable',
  command_discard: 'discardCommand', command_retry: 'retryCommand', commands_list: 'listCommands',
};
const WHOLE_OBJECT = new Set(['wh_firm_price_profile_set', 'wh_price_config_set']);
const IMPORT_PHASE = new Set(['wh_fabric_group_import_confirm', 'wh_fabric_group_import_abort']);
const NOT_CALLED = new Set([
  'wh_fabric_update', 'wh_fabric_delete', 'wh_fabric_variant_update', 'wh_model_variants_define',
  'wh_price_row_promo_set', 'wh_price_row_surcharge_set', 'wh_fabric_group_import_from_file',
]);
const SIGN_IN_AND_ACCOUNTS = [
  'authState', 'authNeedsSetup', 'authSetup', 'authSignIn', 'authSignOut', 'accountCreate',
  'accountSetRole', 'accountBan', 'accountUnban', 'accountRevokeSessions', 'accountRemove',
];
// The shell's own calls that the interface makes beside the command table.
const SHELL_CALLS = { openPath: ['plugin:opener|open_path', 'path'], openUrl: ['plugin:opener|open_url', 'url'] };
const CHANNELS = {
  CHANNEL_STATUS: 'bus://status', CHANNEL_FEED: 'bus://feed', CHANNEL_SNAPSHOT: 'bus://snapshot',
  CHANNEL_HYDRATED: 'bus://hydrated', CHANNEL_QUEUE: 'bus://queue', CHANNEL_COMMAND: 'bus://command',
  CHANNEL_UPDATE_PROGRESS: 'updater://progress',
};

const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
const client_name = (command) => CLIENTS[command] ?? camel(command);
const called = command_table().filter(([command]) => !NOT_CALLED.has(command));

// How each client is called, and what it must send, derived from the table.
function call_of(command, keys) {
  if (WHOLE_OBJECT.has(command)) {
    const args = Object.fromEntries(keys.map((k, i) => [k, `v${i}`]));
    return { params: [args], sent: args };
  }
  if (IMPORT_PHASE.has(command)) return { params: ['imp-1'], sent: { input: { importId: 'imp-1' } } };
  if (command === 'auth_setup') {
    const record = { username: 'u', name: 'n', password: 'p', pin: '1234' };
    return { params: [{ ...record, extra: 1 }], sent: record };
  }
  const params = keys.map((k, i) => (k === 'input' || k === 'catalog' ? { field: i } : `v${i}`));
  return { params, sent: Object.fromEntries(keys.map((k, i) => [k, params[i]])) };
}

describe('client functions', () => {
  it('cover exactly the commands the interface calls', () => {
    const functions = Object.entries(api)
      .filter(([name, value]) => typeof value === 'function' && !/^on[A-Z]/.test(name))
      .map(([name]) => name)
      .filter((name) => name !== 'error_text' && name !== 'default');
    expect(functions.sort())
      .toEqual([...called.map(([command]) => client_name(command)), ...Object.keys(SHELL_CALLS)].sort());
    expect(functions).toHaveLength(85);
  });

  it.each(Object.entries(SHELL_CALLS))('%s calls the shell opener', async (name, [command, key]) => {
    await api[name]('/data/seed-data/a.png');
    expect(bridge.calls).toEqual([{ command, args: { [key]: '/data/seed-data/a.png' } }]);
  });

  it.each(called)('%s is sent with its keys in order', async (command, keys) => {
    const { params, sent } = call_of(command, keys);
    await api[client_name(command)](...params);
    expect(bridge.calls).toEqual([{ command, args: sent }]);
    expect(Object.keys(bridge.calls[0].args)).toEqual(Object.keys(sent));
  });

  it('leaves undefined arguments out', async () => {
    await api.whCategoryCreate('Дивани', undefined);
    await api.whStockReceive('p-1', 3);
    expect(bridge.calls.map((c) => c.args)).toEqual([{ name: 'Дивани' }, { productId: 'p-1', qty: 3 }]);
  });

  it('sends a whole-object argument with keys the backend does not know', async () => {
    await api.whPriceConfigSet({ markupPct: 20, extra: true });
    expect(bridge.calls[0]).toEqual({ command: 'wh_price_config_set', args: { markupPct: 20, extra: true } });
  });

  it('answers the backend value unchanged and fails with its text', async () => {
    const answers = install_recording_bridge({ app_info: { name: 'Brovask Desk', version: '0.1.3' } });
    await expect(api.getAppInfo()).resolves.toEqual({ name: 'Brovask Desk', version: '0.1.3' });
    install_recording_bridge({ auth_sign_in: () => { throw 'invalid username or PIN'; } });
    const failure = await api.authSignIn('ana', '0000').catch((e) => e);
    expect(api.error_text(failure)).toBe('invalid username or PIN');
    expect(answers.calls).toHaveLength(1);
  });
});

describe('error_text', () => {
  it.each([
    ['a plain text', 'cache error: disk full', 'cache error: disk full'],
    ['an error object', new Error('missing #conn-badge'), 'missing #conn-badge'],
    ['another value', 42, '42'],
    ['nothing', undefined, 'undefined'],
  ])('shows %s', (_, failure, text) => {
    expect(api.error_text(failure)).toBe(text);
  });
});

describe('event functions', () => {
  it.each([
    ['onStatus', 'bus://status', { state: 'connected' }],
    ['onFeed', 'bus://feed', [{ streamSequence: 4 }]],
    ['onSnapshot', 'bus://snapshot', { full: true, emitId: 1 }],
    ['onQueue', 'bus://queue', 2],
    ['onCommand', 'bus://command', { id: 'c-1', state: 'discarded' }],
    ['onUpdateProgress', 'updater://progress', { received: 10, total: null }],
  ])('%s hands over the payload of %s and answers its unsubscribe', async (fn, event, payload) => {
    const seen = [];
    const unsubscribe = await api[fn]((...args) => seen.push(args));
    bridge.emit(event, payload);
    expect(seen).toEqual([[payload]]);
    unsubscribe();
    expect(bridge.listener_count(event)).toBe(0);
  });

  it('onHydrated calls its callback with no argument', async () => {
    const seen = [];
    await api.onHydrated((...args) => seen.push(args));
    bridge.emit('bus://hydrated', true);
    expect(seen).toEqual([[]]);
  });
});

describe('the frozen module object', () => {
  const shared = api.default;
  it('holds the seven channels and every command function but sign-in and accounts', () => {
    const expected = [
      ...Object.keys(CHANNELS),
      ...called.map(([command]) => client_name(command)).filter((n) => !SIGN_IN_AND_ACCOUNTS.includes(n)),
      ...Object.keys(SHELL_CALLS),
    ];
    expect(Object.keys(shared).sort()).toEqual(expected.sort());
    for (const [name, event] of Object.entries(CHANNELS)) {
      expect(shared[name]).toBe(event);
      expect(api[name]).toBe(event);
    }
    for (const name of Object.keys(shared)) expect(shared[name]).toBe(api[name]);
  });

  it('cannot be changed', () => {
    expect(Object.isFrozen(shared)).toBe(true);
    expect(() => { 'use strict'; shared.loadSnapshot = null; }).toThrow(TypeError);
  });
});
