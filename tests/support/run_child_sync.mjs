// Programs the test helpers run to their end before going on (FFmpeg on a fixture, the command line
// of the back end), each within a time limit: a program that hangs is killed at its limit and the
// helper fails with the command and the limit instead of waiting for the runner's own limit.
import { execFileSync, spawnSync } from 'node:child_process';

export const DEFAULT_LIMIT_MS = 120000;

function describe(file, args) {
  return [file, ...args].map((a) => (/^[\w./:=@,+-]+$/.test(a) ? a : JSON.stringify(a))).join(' ');
}

// execFileSync with `limitMs` (default DEFAULT_LIMIT_MS) for the whole run; other options as
// execFileSync takes them. Throws "<command> did not finish within N s" when the limit ends it.
export function runSync(file, args = [], { limitMs = DEFAULT_LIMIT_MS, ...options } = {}) {
  try {
    return execFileSync(file, args, { ...options, timeout: limitMs, killSignal: 'SIGKILL' });
  } catch (error) {
    if (error.code === 'ETIMEDOUT') {
      throw new Error(`${describe(file, args)} did not finish within ${limitMs / 1000} s`, { cause: error });
    }
    throw error;
  }
}

// spawnSync with `limitMs` (default DEFAULT_LIMIT_MS), for a caller that reads the exit status and
// both outputs itself. Throws as runSync does when the limit ends the program.
export function spawnSyncWithin(file, args = [], { limitMs = DEFAULT_LIMIT_MS, ...options } = {}) {
  const result = spawnSync(file, args, { ...options, timeout: limitMs, killSignal: 'SIGKILL' });
  if (result.error?.code === 'ETIMEDOUT') {
    throw new Error(`${describe(file, args)} did not finish within ${limitMs / 1000} s`, { cause: result.error });
  }
  return result;
}
