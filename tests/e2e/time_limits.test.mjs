// The browser tests' own time limits: a file that hangs is stopped, fails the run, is named with the
// test that hung, and leaves no child process behind (the runner run exactly as `npm test` does,
// with a shorter limit, on a fixture whose test never ends); a program the helpers run to its end
// is killed at its own limit and named.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { recordReadyRuntime } from './harness.mjs';

const here = new URL('.', import.meta.url).pathname;

function running(pid) {
  return existsSync(`/proc/${pid}`) && !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
}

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
    assert.equal(running(pid), false, `the hung file's child ${pid} is still running`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test("the back end's command line that never answers fails the page's set-up with its command, and is ended", () => {
  const work = mkdtempSync(join(tmpdir(), 'tavro-time-limits-'));
  try {
    const bin = join(work, 'tavro');
    writeFileSync(bin, '#!/bin/sh\necho $$ > "$0.pid"\nexec sleep 60\n');
    chmodSync(bin, 0o755);
    const started = Date.now();
    assert.throws(() => recordReadyRuntime({ bin, env: process.env, externalRoot: join(work, 'external') }, { limitMs: 1000 }),
      { message: `${bin} deps list --json did not finish within 1 s` });
    assert.ok(Date.now() - started < 20000, `took ${Date.now() - started} ms`);
    const pid = Number(readFileSync(`${bin}.pid`, 'utf8'));
    assert.equal(running(pid), false, `the command line ${pid} is still running`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
