/**
 * Keeps the back end's Discord connection in line with the user's `discordRpc`
 * setting. The only sender of the three presence commands; none of its
 * operations fails towards its callers.
 */

import { invokeCommand } from '../../frontendCommandBridge';
import { createStore } from '../../utils/createStore';

/** The user's "Discord Rich Presence" switch, as the service follows it. */
export interface PresenceSetting {
  get(): { discordRpc: boolean };
  subscribe(listener: (settings: { discordRpc: boolean }) => void): () => void;
}

const NOT_RUNNING = "couldn't connect to the discord ipc socket";

interface ServiceState {
  connected: boolean;
  isShuttingDown: boolean;
  initializing: boolean;
  connectInFlight: Promise<void> | null;
  disconnectInFlight: Promise<void> | null;
  /** Stops following the setting; set while the service runs. */
  unsubscribe: (() => void) | null;
  /** The page-unload listener; set while the service runs. */
  unloadListener: (() => void) | null;
}

const idle = (): ServiceState => ({
  connected: false,
  isShuttingDown: false,
  initializing: false,
  connectInFlight: null,
  disconnectInFlight: null,
  unsubscribe: null,
  unloadListener: null,
});

/** The service's state; in memory only, as the connection does not outlive the page. */
const store = createStore<ServiceState>(idle());
const state = (): ServiceState => store.get();

/** The text of a failure: a text itself, the `message` member of an object, else empty. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    return message === undefined ? '' : String(message);
  }
  return '';
}

export function isDiscordRpcConnected(): boolean {
  return state().connected;
}

export function connectDiscordRpc(): Promise<void> {
  if (state().connected || state().isShuttingDown) return Promise.resolve();
  const inFlight = state().connectInFlight;
  if (inFlight) return inFlight;
  console.log('[DiscordRPC] Connecting...');
  const attempt = invokeCommand('discord_rpc_connect')
    .then(() => {
      if (!state().isShuttingDown) store.update({ connected: true });
      console.log('[DiscordRPC] Connected successfully');
    })
    .catch((error: unknown) => {
      store.update({ connected: false });
      if (failureText(error).toLowerCase().includes(NOT_RUNNING)) {
        console.info('[DiscordRPC] Discord not running; skipping RPC connection.');
      } else {
        console.error('[DiscordRPC] Connection failed:', error);
      }
    })
    .finally(() => {
      store.update({ connectInFlight: null });
    });
  store.update({ connectInFlight: attempt });
  return attempt;
}

export function disconnectDiscordRpc(): Promise<void> {
  if (!state().connected && !state().connectInFlight) return Promise.resolve();
  const inFlight = state().disconnectInFlight;
  if (inFlight) return inFlight;
  console.log('[DiscordRPC] Disconnecting...');
  const pending = invokeCommand('discord_rpc_disconnect')
    .then(() => {
      store.update({ connected: false });
      console.log('[DiscordRPC] Disconnected');
    })
    .catch((error: unknown) => {
      console.error('[DiscordRPC] Disconnect failed:', error);
    })
    .finally(() => {
      store.update({ disconnectInFlight: null });
    });
  store.update({ disconnectInFlight: pending });
  return pending;
}

export async function setDiscordActivity(stateText: string, details: string): Promise<void> {
  if (!state().connected) return;
  try {
    await invokeCommand('discord_rpc_set_activity', { state: stateText, details });
  } catch (error) {
    console.warn('[DiscordRPC] Failed to set activity:', error);
  }
}

function onBeforeUnload(): void {
  store.update({ isShuttingDown: true });
  if (state().connected || state().connectInFlight) {
    invokeCommand('discord_rpc_disconnect').catch(() => undefined);
  }
}

/** Starts the service once per page: connects when the setting is on and follows its changes. */
export function initDiscordRpc(setting: PresenceSetting): void {
  if (state().initializing) return;
  store.update({ initializing: true });
  const enabled = setting.get().discordRpc;
  console.log('[DiscordRPC] Init — discordRpc setting =', enabled);
  if (enabled && !state().isShuttingDown) void connectDiscordRpc();
  const unsubscribe = setting.subscribe((settings) => {
    if (state().isShuttingDown) return;
    if (settings.discordRpc) void connectDiscordRpc();
    else void disconnectDiscordRpc();
  });
  store.update({ unsubscribe });
  if (typeof window !== 'undefined') {
    store.update({ unloadListener: onBeforeUnload });
    window.addEventListener('beforeunload', onBeforeUnload);
  }
}

/** Forgets everything, as a new page load would. For tests. */
export function resetDiscordRpcForTests(): void {
  const { unsubscribe, unloadListener } = state();
  unsubscribe?.();
  if (unloadListener && typeof window !== 'undefined') window.removeEventListener('beforeunload', unloadListener);
  store.update(idle());
}
