/**
 * A fake back end for queue tests: command handlers by name, an in-memory
 * file table behind the file-system plug-in, the path plug-in over "/app",
 * and events that the page emits looped back to its listeners.
 */

import { vi } from 'vitest';
import { installFakeInternals, installFakeShellApi } from '../../../../test/fakeShell';

export type Handler = (args: Record<string, unknown>) => unknown;

export const APP_DATA = '/app';

export function installFakeBackend(handlers: Record<string, Handler> = {}) {
  const files = new Map<string, number>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const table: Record<string, Handler> = {
    'plugin:fs|exists': ({ path }) => files.has(String(path)) || [...files.keys()].some((f) => f.startsWith(`${String(path)}/`)),
    'plugin:fs|stat': ({ path }) => {
      if (!files.has(String(path))) throw `No such file or directory: ${String(path)}`;
      return { isFile: true, isDirectory: false, size: files.get(String(path)) };
    },
    'plugin:fs|remove': ({ path }) => {
      for (const name of [...files.keys()]) if (name === path || name.startsWith(`${String(path)}/`)) files.delete(name);
      return null;
    },
    'plugin:fs|mkdir': () => null,
    'plugin:path|resolve_directory': () => APP_DATA,
    'plugin:path|join': ({ paths }) => (paths as string[]).join('/').replace(/\/+/g, '/'),
    create_dir: () => null,
    delete_file: ({ path }) => {
      files.delete(String(path));
      return null;
    },
    rename_file: ({ from, to }) => {
      const size = files.get(String(from));
      if (size === undefined) throw `Source does not exist: ${String(from)}`;
      files.delete(String(from));
      files.set(String(to), size);
      return null;
    },
    // A presigned download writes its destination, 2,000 bytes.
    r2_stream_get_presigned: ({ params }) => {
      files.set(String((params as Record<string, unknown>).dest_path), 2000);
      return 2000;
    },
    start_stats_monitoring: () => null,
    stop_stats_monitoring: () => null,
    get_hardware_info: () => ({ gpu: [] }),
    get_inference_backend: () => 'cpu',
    kill_inference_processes: () => 'killed',
    delete_checkpoint_files: ({ paths }) => (paths as string[]).length,
    ...handlers,
  };
  const shell = installFakeShellApi();
  // Emitted events come back to the page's own listeners, as the shell's event bus does.
  (shell.api.event.emit as ReturnType<typeof vi.fn>).mockImplementation(async (name: string, payload?: unknown) => {
    shell.fire(name, payload);
  });
  const { invoke } = installFakeInternals(async (cmd, args = {}) => {
    calls.push({ cmd, args });
    const handler = table[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args);
  });
  const commandCalls = (cmd: string) => calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  return { files, calls, commandCalls, invoke, table, ...shell };
}

/** Lets pending promise callbacks and zero-delay timers run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
