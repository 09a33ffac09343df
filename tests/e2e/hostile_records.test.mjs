// The back end's own records (the grants, the run and partial-output ledgers, the child ledgers)
// against a hostile page and against hostile records met at a start. The back end runs with a
// private temporary folder, so the test's home lies outside every place the page may reach.
// Page script tries to write the records the next start acts on, and to take away the folders
// that hold them; then a start meets records that name the user's own files, lead through a link
// out of the cache and name processes the run never started: it deletes and ends nothing it did
// not make, and never names an outside file as a partial output to resume from.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { stopChild } from '../support/stop_child.mjs';
import { openApp, scriptDialogs, sharedBrowser, startBackend, invokeFromPage as invoke } from './harness.mjs';
import { makeClip } from './road.mjs';
import { until } from './until.mjs';

const shared = sharedBrowser();
const privateTmp = mkdtempSync(join(tmpdir(), 'tavro-e2e-records-tmp-'));
after(() => rmSync(privateTmp, { recursive: true, force: true }));

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { pid, state: f[0], pgid: Number(f[2]), start: f[19] };
  } catch {
    return null;
  }
}
const running = (p) => {
  const now = stat(p.pid);
  return Boolean(now && now.start === p.start && now.state !== 'Z');
};

const dataDir = (home) => join(home, 'data', 'com.tavro.app');
const logOf = (home) => {
  const file = join(home, 'data', 'tavro', 'logs', 'tavro.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
};

// Processes no run of the application started: a sleeper by itself, and one left in a process
// group whose leader has exited. Answers their identities and a way to end them.
async function strangers() {
  const alone = spawn('sleep', ['60'], { stdio: 'ignore', detached: true });
  const leader = spawn('sh', ['-c', 'sleep 60 & echo $!; read x'], { stdio: ['pipe', 'pipe', 'ignore'], detached: true });
  const memberPid = await new Promise((resolve) => leader.stdout.once('data', (d) => resolve(Number(String(d).trim()))));
  const leaderStat = await until('the leader', () => stat(leader.pid));
  leader.stdin.end();
  await until('the leader to exit', () => !running(leaderStat));
  const aloneStat = await until('the sleeper', () => stat(alone.pid));
  const memberStat = await until('the group member', () => stat(memberPid));
  assert.equal(memberStat.pgid, leader.pid);
  return {
    // "<pid> <start time>" lines, as a child ledger holds them.
    lines: `${aloneStat.pid} ${aloneStat.start}\n${leaderStat.pid} ${leaderStat.start}\n`,
    survivors: [aloneStat, memberStat],
    end() {
      for (const p of [alone.pid, memberPid]) try { process.kill(p, 'SIGKILL'); } catch {}
    },
  };
}

describe('the back end\'s records', () => {
  test('page script can neither write the records the next start acts on nor remove or move their folders', async () => {
    const env = { TMPDIR: privateTmp };
    let backend = await startBackend(env);
    const { home } = backend;
    const data = dataDir(home);
    const precious = join(home, 'precious.partial.mp4'), notes = join(home, '.notes.tmp');
    writeFileSync(precious, 'the user\'s own file');
    writeFileSync(notes, 'the user\'s notes');
    const chosen = join(home, 'Videos');
    mkdirSync(chosen);
    const others = await strangers();
    try {
      const { page, context } = await openApp(shared.browser, backend, '/App.html');
      // A folder the user chose: the grants record now holds it.
      await scriptDialogs(backend, [chosen]);
      assert.equal((await invoke(page, 'select_output_directory', {})).value, chosen);
      const record = join(data, '.tavro', 'grants', 'granted-paths.json');
      const kept = readFileSync(record, 'utf8');

      const tavro = join(data, '.tavro');
      const attempts = [
        ['plugin:fs|mkdir', { path: join(tavro, 'partials'), recursive: true }],
        ['plugin:fs|write_text_file', { path: join(tavro, 'partials', '1-1'), data: `${precious}\n` }],
        ['plugin:fs|mkdir', { path: join(tavro, 'cache', 'runs'), recursive: true }],
        ['plugin:fs|write_text_file', { path: join(tavro, 'cache', 'runs', '1-1'), data: `${notes}\n` }],
        ['plugin:fs|write_text_file', { path: join(tavro, 'cache', 'runs', '1-1.children'), data: others.lines }],
        ['plugin:fs|remove', { path: tavro, recursive: true }],
        ['plugin:fs|remove', { path: join(tavro, 'cache'), recursive: true }],
        ['plugin:fs|remove', { path: data, recursive: true }],
        ['rename_file', { from: tavro, to: join(data, 'moved') }],
        ['rename_file', { from: join(tavro, 'grants'), to: join(data, 'moved') }],
        ['rename_file', { from: join(tavro, 'cache'), to: join(data, 'moved') }],
      ];
      for (const [cmd, payload] of attempts) {
        const answer = await invoke(page, cmd, payload);
        assert.equal(answer.ok, false, `${cmd} ${JSON.stringify(payload)} answered ${JSON.stringify(answer.value)}`);
      }
      assert.equal(readFileSync(record, 'utf8'), kept);
      assert.ok(!existsSync(join(tavro, 'partials', '1-1')));
      assert.ok(!existsSync(join(tavro, 'cache', 'runs', '1-1')));
      assert.ok(!existsSync(join(tavro, 'cache', 'runs', '1-1.children')));
      // The data folder around the records stays the page's.
      assert.equal((await invoke(page, 'plugin:fs|write_text_file', { path: join(tavro, 'cache', 'notes.txt'), data: 'x' })).ok, true);
      await context.close();

      await stopChild(backend.child, backend.exited, { graceMs: 15000, name: 'the back end' });
      backend = await startBackend(env, { home });
      await until('the next start\'s setup', () => /Setup complete/.test(logOf(home)));
      assert.ok(existsSync(precious) && existsSync(notes), 'the user\'s files are still there');
      for (const p of others.survivors) assert.ok(running(p), `process ${p.pid} keeps running`);
      assert.equal(readFileSync(record, 'utf8'), kept, 'what the user chose is still granted');
    } finally {
      others.end();
      await backend.stop();
    }
  });

  test('a start over hostile records deletes and ends nothing it did not make, and names no outside partial', async () => {
    const home = mkdtempSync(join(tmpdir(), 'tavro-e2e-hostile-'));
    const data = dataDir(home), tavro = join(data, '.tavro'), cache = join(tavro, 'cache');
    const uuid = '0b0e3f0c-1a2b-4c3d-8e9f-0123456789ab';
    const precious = join(home, 'precious.partial.mp4'), playable = join(home, 'playable.partial.mp4');
    const notes = join(home, '.notes.tmp'), download = join(home, `.r2-download-${uuid}.tmp`);
    const away = join(home, 'away');
    const files = [precious, notes, download, join(away, 'keep.txt'), join(away, 'deep', 'keep.txt'), join(away, `.r2-download-${uuid}.tmp`)];
    for (const f of files) {
      mkdirSync(join(f, '..'), { recursive: true });
      writeFileSync(f, 'the user\'s own file');
    }
    makeClip(playable, 1);
    mkdirSync(join(cache, 'jobs', 'dead'), { recursive: true });
    writeFileSync(join(cache, 'jobs', 'dead', 'piece.mkv'), 'x');
    symlinkSync(away, join(cache, 'link'));
    mkdirSync(join(cache, 'runs'), { recursive: true });
    mkdirSync(join(tavro, 'partials'), { recursive: true });
    const others = await strangers();
    // A gone run's ledgers as someone else wrote them.
    writeFileSync(join(tavro, 'partials', '1-1'), `${precious}\n${playable}\n${join(cache, 'link', 'keep.partial.mp4')}\n`);
    writeFileSync(join(tavro, 'partials', 'left'), `${playable}\n`);
    writeFileSync(join(cache, 'runs', '1-1'),
      ['link/keep.txt', 'link/deep', 'link', 'jobs/dead', notes, download, join(cache, 'link', `.r2-download-${uuid}.tmp`), '../away/keep.txt'].join('\n') + '\n');
    writeFileSync(join(cache, 'runs', '1-1.children'), others.lines);
    // A grants record far longer than any the back end writes.
    mkdirSync(join(tavro, 'grants'), { recursive: true });
    const many = Array.from({ length: 2000 }, (_, i) => ({ path: join(home, `f${i}`), folder: false }));
    writeFileSync(join(tavro, 'grants', 'granted-paths.json'), JSON.stringify({ paths: many }));

    const backend = await startBackend({ TMPDIR: privateTmp }, { home });
    try {
      await until('the start\'s setup', () => /Setup complete/.test(logOf(home)));
      for (const f of [...files, playable]) assert.ok(existsSync(f), `${f} is still there`);
      for (const p of others.survivors) assert.ok(running(p), `process ${p.pid} keeps running`);
      assert.ok(!existsSync(join(cache, 'jobs', 'dead')), 'what a run can have made goes');
      assert.deepEqual(readdirSync(join(cache, 'runs')).filter((n) => n.startsWith('1-1')), []);
      assert.match(logOf(home), /Passed over the 1500 oldest entries of the granted-paths record: at most 500 are granted/);

      const { page, context } = await openApp(shared.browser, backend, '/App.html');
      assert.deepEqual(await invoke(page, 'get_latest_partial_output', {}), { ok: true, value: null });
      // The record's newest 500 are granted, the rest are not.
      writeFileSync(join(home, 'f1999'), 'x');
      writeFileSync(join(home, 'f0'), 'x');
      assert.equal((await invoke(page, 'plugin:fs|read_text_file', { path: join(home, 'f1999') })).ok, true);
      assert.equal((await invoke(page, 'plugin:fs|read_text_file', { path: join(home, 'f0') })).ok, false);
      await context.close();
    } finally {
      others.end();
      await backend.stop();
    }
  });

  test('a start over 20,000 ledgers of gone runs settles 40 of each kind, leaves 19,960 in each and says it passed over more', async () => {
    const home = mkdtempSync(join(tmpdir(), 'tavro-e2e-ledgers-'));
    const data = dataDir(home), partials = join(data, '.tavro', 'partials'), runs = join(data, '.tavro', 'cache', 'runs');
    const MANY = 20000;
    const folders = [[partials, ''], [runs, ''], [runs, '.children']];
    for (const [folder] of folders) mkdirSync(folder, { recursive: true });
    // Runs that are gone: pid 1 with start times after its own.
    for (let i = 0; i < MANY; i++)
      for (const [folder, suffix] of folders) writeFileSync(join(folder, `1-${1e12 + i}${suffix}`), suffix ? '999999999 1\n' : join(home, `gone${i}.partial.mp4\n`));
    const backend = await startBackend({ TMPDIR: privateTmp }, { home });
    try {
      await until('the start\'s setup', () => /Setup complete/.test(logOf(home)), 60000);
      const log = logOf(home);
      // A start takes 40 of each kind and leaves the rest to the next starts.
      for (const [folder, suffix] of folders) {
        const left = readdirSync(folder).filter((n) => n.startsWith('1-') && n.endsWith(suffix) && (suffix || !n.includes('.')));
        assert.equal(left.length, MANY - 40, `ledgers left in ${folder}`);
      }
      // Once for each kind: the run files and the children share their folder.
      for (const [folder, times] of [[partials, 1], [runs, 2]])
        assert.equal(log.split(`passed over more ledgers in ${folder}: a start reads at most 40 ledgers of gone runs, the next start goes on with the rest`).length - 1, times);
    } finally {
      await backend.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });
});
