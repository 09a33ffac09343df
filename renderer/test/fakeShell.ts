import { vi } from 'vitest';
import type { ShellApi, ShellEventHandler, ShellInternals } from '../services/shell';

export type InvokeImpl = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Puts a fake command channel on window, as the desktop shell would before page scripts run. */
export function installFakeInternals(impl: InvokeImpl = async () => null) {
  const invoke = vi.fn(impl);
  const convertFileSrc = vi.fn((path: string) => `asset://localhost/${encodeURIComponent(path)}`);
  const internals: ShellInternals = { invoke, convertFileSrc };
  window.__TAVRO_SHELL_INTERNALS__ = internals;
  return { invoke, convertFileSrc };
}

/** Puts a fake shell API on window whose events the test fires itself. */
export function installFakeShellApi() {
  const handlers = new Map<string, Set<ShellEventHandler>>();
  const unlisten = vi.fn();
  const api: ShellApi = {
    event: {
      listen: vi.fn(async (name: string, handler: ShellEventHandler) => {
        const set = handlers.get(name) ?? new Set<ShellEventHandler>();
        set.add(handler);
        handlers.set(name, set);
        return () => {
          unlisten(name);
          set.delete(handler);
        };
      }),
      emit: vi.fn(async () => undefined),
    },
    window: {
      minimize: vi.fn(async () => undefined),
      maximize: vi.fn(async () => undefined),
      unmaximize: vi.fn(async () => undefined),
      isMaximized: vi.fn(async () => false),
      close: vi.fn(async () => undefined),
      startDragging: vi.fn(async () => undefined),
    },
    app: {
      getVersion: vi.fn(async () => '0.0.0-test'),
      getName: vi.fn(async () => 'tavro'),
    },
  };
  window.__TAVRO_SHELL__ = api;
  const fire = (name: string, payload: unknown) => {
    for (const handler of handlers.get(name) ?? []) handler({ event: name, payload });
  };
  const listenerCount = (name: string) => handlers.get(name)?.size ?? 0;
  return { api, fire, unlisten, listenerCount };
}
