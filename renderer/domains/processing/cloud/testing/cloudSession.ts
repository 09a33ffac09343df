/**
 * The start and end of every cloud test: fake timers from `now`, the maker's service address,
 * console warnings and errors silenced, a signed-in session whose ID token lasts until
 * `tokenExpiry` (seconds), a fake back end answering `handlers`, and an empty backend database,
 * control plane, cloud state, queue and terminal.
 */

import { vi } from 'vitest';
import { DEFAULT_QUEUE_STATE, updateQueueState } from '../../queue/queueStore';
import { installFakeBackend, type Handler } from '../../runner/testing/fakeBackend';
import { clearTerminalLogs } from '../../../terminal/terminalStore';
import { cloudJobStore } from '../cloudState';
import { createFakeControlPlane, fakeDatabase, makeToken } from './fakeCloud';

export function startCloudSession({
  now,
  serviceUrl,
  tokenExpiry,
  handlers = {},
}: {
  now: number;
  serviceUrl: string;
  tokenExpiry: number;
  handlers?: Record<string, Handler>;
}) {
  vi.useFakeTimers({ now });
  vi.stubEnv('VITE_WEB_SERVICE_URL', serviceUrl);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  window.localStorage.clear();
  window.sessionStorage.clear();
  window.sessionStorage.setItem('auth_id_token', makeToken('user-1', tokenExpiry));
  const backend = installFakeBackend(handlers);
  fakeDatabase.reset();
  const plane = createFakeControlPlane();
  cloudJobStore.reset();
  updateQueueState({ ...DEFAULT_QUEUE_STATE });
  clearTerminalLogs();
  return { backend, plane };
}

export function endCloudSession() {
  vi.useRealTimers();
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
}
