import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';
import { DEFAULT_SETTINGS, settingsState, updateSettings } from '../settings/settingsStore';
import {
  connectDiscordRpc,
  disconnectDiscordRpc,
  initDiscordRpc,
  isDiscordRpcConnected,
  resetDiscordRpcForTests,
  setDiscordActivity,
} from './discordRpcService';

type Reply = { ok: boolean; value: unknown };

/** A back end whose answers the test releases one at a time. */
function controlledBackend() {
  const pending: { cmd: string; resolve: (r: Reply) => void }[] = [];
  const fake = installFakeInternals(
    (cmd) =>
      new Promise((resolve, reject) => {
        pending.push({ cmd, resolve: (r) => (r.ok ? resolve(r.value) : reject(r.value)) });
      }),
  );
  const answer = async (reply: Reply = { ok: true, value: null }) => {
    pending.shift()!.resolve(reply);
    await new Promise((r) => setTimeout(r, 0));
  };
  const sent = () => fake.invoke.mock.calls.map((c) => c[0]);
  return { fake, pending, answer, sent };
}

beforeEach(() => {
  localStorage.clear();
  updateSettings({ ...DEFAULT_SETTINGS });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  resetDiscordRpcForTests();
  vi.restoreAllMocks();
});

describe('discord connection service', () => {
  it('shares one connect between callers and sends activities only while connected', async () => {
    const b = controlledBackend();
    await setDiscordActivity('s', 'd');
    const first = connectDiscordRpc();
    const second = connectDiscordRpc();
    expect(first).toBe(second);
    await b.answer();
    await first;
    expect(isDiscordRpcConnected()).toBe(true);
    void setDiscordActivity('Idle', 'tavro — AI Video Enhancement');
    expect(b.fake.invoke).toHaveBeenLastCalledWith('discord_rpc_set_activity', { state: 'Idle', details: 'tavro — AI Video Enhancement' });
    expect(b.sent()).toEqual(['discord_rpc_connect', 'discord_rpc_set_activity']);
  });

  it('tells apart Discord not running from other failures, and keeps a failed set as a warning', async () => {
    const b = controlledBackend();
    const attempt = connectDiscordRpc();
    await b.answer({ ok: false, value: "Failed to connect to Discord IPC: Couldn't connect to the Discord IPC socket" });
    await attempt;
    expect(console.info).toHaveBeenCalledWith('[DiscordRPC] Discord not running; skipping RPC connection.');
    expect(console.error).not.toHaveBeenCalled();
    expect(isDiscordRpcConnected()).toBe(false);

    const again = connectDiscordRpc();
    await b.answer({ ok: false, value: { message: 'Failed to connect to Discord IPC: refused' } });
    await again;
    expect(console.error).toHaveBeenCalledWith('[DiscordRPC] Connection failed:', { message: 'Failed to connect to Discord IPC: refused' });

    const third = connectDiscordRpc();
    await b.answer();
    await third;
    const set = setDiscordActivity('a', 'b');
    await b.answer({ ok: false, value: 'Failed to set activity: Broken pipe (os error 32)' });
    await set;
    expect(console.warn).toHaveBeenCalledWith('[DiscordRPC] Failed to set activity:', 'Failed to set activity: Broken pipe (os error 32)');
  });

  it('follows the setting: off disconnects once, on connects once, and presence off sends nothing', async () => {
    updateSettings({ discordRpc: false });
    const b = controlledBackend();
    initDiscordRpc(settingsState);
    initDiscordRpc(settingsState);
    await setDiscordActivity('s', 'd');
    expect(b.sent()).toEqual([]);

    updateSettings({ discordRpc: true });
    updateSettings({ theme: 'light' });
    expect(b.sent()).toEqual(['discord_rpc_connect']);
    await b.answer();
    updateSettings({ discordRpc: false });
    updateSettings({ theme: 'dark' });
    expect(b.sent()).toEqual(['discord_rpc_connect', 'discord_rpc_disconnect']);
    await b.answer();
    expect(isDiscordRpcConnected()).toBe(false);
  });

  it('a failed disconnect keeps the connection; unloading sends a disconnect and no connect follows', async () => {
    const b = controlledBackend();
    initDiscordRpc(settingsState);
    await b.answer();
    const d = disconnectDiscordRpc();
    await b.answer({ ok: false, value: 'boom' });
    await d;
    expect(console.error).toHaveBeenCalledWith('[DiscordRPC] Disconnect failed:', 'boom');
    expect(isDiscordRpcConnected()).toBe(true);

    window.dispatchEvent(new Event('beforeunload'));
    expect(b.sent().at(-1)).toBe('discord_rpc_disconnect');
    updateSettings({ discordRpc: false });
    updateSettings({ discordRpc: true });
    await connectDiscordRpc();
    expect(b.sent().filter((c) => c === 'discord_rpc_connect')).toHaveLength(1);
  });
});
