// The browser tests' own time limit: a file that hangs is stopped, fails the run, is named with the
// test that hung, and leaves no child process behind. Runs the runner exactly as `npm test` does,
// with a shorter limit, on a fixture whose test never ends.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

const here = new URL('.', import.meta.url).pathname;

test('a hung test fails by its time limit with its name and leaves no child behind', () => {
  const work = mkdtempSync(join(tmpdir(), 'tavro-time-limits-'));
  try {
    const pidFile = join(work, 'child.pid');
    const script = JSON.parse(readFileSync(join(here, 'package.json'), 'utf8')).scripts.test;
    const args = script.split(' ').slice(1).filter((a) => a !== './*.test.mjs');
    // A runner of its own, not a part of the one running this file.
    const env = { ...process.env, HANGS_CHILD_PID_FILE: pidFile };
    delete env.NODE_TEST_CONTEXT;
    const started = Date.now();
    const run = spawnSync(process.execPath, [...args, '--test-timeout=3000', './fixtures/hangs.mjs'], {
      cwd: here,
      encoding: 'utf8',
      env,
      timeout: 60000,
    });
    assert.notEqual(run.status, 0, run.stdout + run.stderr);
    assert.ok(Date.now() - started < 30000, `took ${Date.now() - started} ms`);
    assert.match(run.stdout, /TIME LIMIT: .*fixtures\/hangs\.mjs ran out of its time .* in test "a hung suite > waits forever"/);
    const pid = Number(readFileSync(pidFile, 'utf8'));
    assert.equal(existsSync(`/proc/${pid}`) && !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8')), false,
      `the hung file's child ${pid} is still running`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
