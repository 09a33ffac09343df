/**
 * Typed access to the two objects that the desktop shell injects into every
 * page before any page script runs. Screens use these helpers rather than the
 * globals themselves; outside the shell (an ordinary browser, unit tests
 * without a fake shell) every operation fails with SHELL_UNAVAILABLE.
 */

import type { EventName, ShellEvents } from '../bridge/events';

export const SHELL_UNAVAILABLE = 'Desktop shell is not available';

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type ShellEventHandler<T = unknown> = (event: ShellEvent<T>) => void;
export type Unlisten = () => void;

/** Low-level command channel and file-URL conversion. */
export interface ShellInternals {
  /** Resolves with the reply's JSON value; rejects with the failure value unchanged. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Throws when the path cannot be converted. */
  convertFileSrc(path: string, protocol?: string): string;
  /** Resolves once no call sent through `invoke` waits for its answer. */
  settled?(): Promise<void>;
  /** "webkit" in the desktop window, "http" on the loopback test transport. */
  transport?: string;
}

export interface ShellApi {
  event: {
    listen(name: string, handler: ShellEventHandler): Promise<Unlisten>;
    emit(name: string, payload?: unknown): Promise<void>;
  };
  window: {
    minimize(): Promise<void>;
    maximize(): Promise<void>;
    unmaximize(): Promise<void>;
    isMaximized(): Promise<boolean>;
    close(): Promise<void>;
    startDragging(): Promise<void>;
  };
  app: {
    getVersion(): Promise<string>;
    getName(): Promise<string>;
  };
  /** Absent where the shell has no updater. */
  updater?: {
    /** The offered update's facts, or null when the application is up to date. */
    check(): Promise<ShellUpdateMetadata | null>;
    /** Downloads, verifies and installs the update; the back end then restarts the application. */
    downloadAndInstall(rid: number, onEvent: (event: ShellUpdateEvent) => void): Promise<void>;
    /** Whether this build has an update key; without one nothing is checked. */
    configured?(): Promise<boolean>;
  };
}

export interface ShellUpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
}

export type ShellUpdateEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

declare global {
  interface Window {
    __TAVRO_SHELL_INTERNALS__?: ShellInternals;
    __TAVRO_SHELL__?: ShellApi;
  }
}

/** True when the page's window carries either injected object right now. */
export function hasShellGlobals(): boolean {
  if (typeof window === 'undefined') return false;
  return window.__TAVRO_SHELL_INTERNALS__ !== undefined || window.__TAVRO_SHELL__ !== undefined;
}

export function getShellInternals(): ShellInternals | undefined {
  return typeof window === 'undefined' ? undefined : window.__TAVRO_SHELL_INTERNALS__;
}

/** Whether files dropped on the window reach the page ("file-dropped"): only the desktop window passes them on. */
export function shellTakesFileDrops(): boolean {
  return getShellInternals()?.transport === 'webkit';
}

export function getShellApi(): ShellApi | undefined {
  return typeof window === 'undefined' ? undefined : window.__TAVRO_SHELL__;
}

function requireShellApi(): ShellApi {
  const api = getShellApi();
  if (!api) throw new Error(SHELL_UNAVAILABLE);
  return api;
}

/** Subscribes to an event of bridge/events.ts; the answer removes the subscription. */
export async function listenEvent<N extends EventName>(name: N, handler: ShellEventHandler<ShellEvents[N]>): Promise<Unlisten> {
  return requireShellApi().event.listen(name, handler as ShellEventHandler);
}

export async function emitEvent<N extends EventName>(name: N, payload?: ShellEvents[N]): Promise<void> {
  return requireShellApi().event.emit(name, payload);
}

/** Operations on the window that shows this page. */
export const shellWindow = {
  minimize: async (): Promise<void> => requireShellApi().window.minimize(),
  maximize: async (): Promise<void> => requireShellApi().window.maximize(),
  unmaximize: async (): Promise<void> => requireShellApi().window.unmaximize(),
  isMaximized: async (): Promise<boolean> => requireShellApi().window.isMaximized(),
  close: async (): Promise<void> => requireShellApi().window.close(),
  startDragging: async (): Promise<void> => requireShellApi().window.startDragging(),
};

export async function getAppVersion(): Promise<string> {
  return requireShellApi().app.getVersion();
}

