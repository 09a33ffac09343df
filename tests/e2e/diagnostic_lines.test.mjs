// The back end's diagnostic lines that belong on standard error reach it, and never standard output:
// a broken plug-in manifest, the Discord presence lines, the dropped FFmpeg options and resource
// limits of a pipeline run started from the page, a job cache folder that cannot be removed, and
// the cloud job launcher's lines.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { openApp, pickInDialog, startBackend, TAVRO_BIN, userFolder } from './harness.mjs';
import { installStandinRuntime, makeClip, openWithQueue, roadSession } from './road.mjs';
import { until } from './until.mjs';

const session = roadSession();


// Each line is on the back end's standard error (once the stream has passed it on) and not on its
// standard output.
async function onStandardErrorOnly(backend, lines) {
  await until('the lines on standard error', () => lines.every((l) => backend.stderr().includes(l)), 5000).catch(() => {});
  for (const line of lines) {
    assert.ok(backend.stderr().includes(line), `standard error lacks ${line}:\n${backend.stderr()}`);
    assert.equal(backend.stdout().includes(line), false, `standard output holds ${line}`);
  }
}

// Calls each command from the page in turn; answers [{ cmd, ok, value | error }].
function invokeAll(page, calls) {
  return page.evaluate(async (list) => {
    const out = [];
    for (const [cmd, payload] of list) {
      try {
        out.push({ cmd, ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(cmd, payload) });
      } catch (error) {
        out.push({ cmd, ok: false, error: String(error?.message ?? error) });
      }
    }
    return out;
  }, calls);
}

test('diagnostic lines go to standard error, not standard output', async () => {
  const { road, browser } = session;
  const { backend } = road;
  const broken = join(backend.home, 'data', 'com.tavro.app', '.tavro', 'plugins', 'broken');
  mkdirSync(broken, { recursive: true });
  writeFileSync(join(broken, 'manifest.json'), '{"id":"broken"');
  const videos = userFolder(backend);
  const out = join(videos, 'out-lines');
  mkdirSync(out);
  const clip = join(videos, 'clip.mp4');
  makeClip(clip, 1);
  writeFileSync(join(road.work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 25 }));

  const { page, context } = await openWithQueue(browser, backend, []);
  await pickInDialog(backend, page, clip);
  await pickInDialog(backend, page, out, 'select_output_directory');
  const answers = await invokeAll(page, [
    ['list_plugins', {}],
    ['discord_rpc_disconnect', {}],
    ['run_effect', { request: { input_file: clip, output_dir: out, effect_type: 'color_fix', engine: 'color_fix',
      ffmpeg_params: '-c:v libx264 -preset ultrafast -crf 35 ; -an', extension: '.mp4', output_filename: 'fixed.mp4',
      resource_limits: { ram_limit_mb: 512 } } }],
  ]);
  await context.close();
  assert.deepEqual(answers.map((a) => [a.cmd, a.ok]), [['list_plugins', true], ['discord_rpc_disconnect', true], ['run_effect', true]],
    JSON.stringify(answers));
  assert.deepEqual(answers[0].value, []);

  const lines = [
    `[Plugins] Invalid manifest in ${broken}: `,
    '[DiscordRPC] Disconnecting...',
    '[DiscordRPC] Disconnected',
    '[FFmpegBuilder] Dropping unsafe redirection/control token: ;',
    '[ResourceLimits] RAM limit: 512 MB (env var set for Python enforcement)',
  ];
  await onStandardErrorOnly(backend, lines);
});

test('a job cache folder that cannot be removed is named on standard error', async () => {
  const { road, browser } = session;
  const { backend } = road;
  const videos = userFolder(backend);
  const out = join(videos, 'out-held');
  mkdirSync(out);
  const clip = join(videos, 'held.mp4');
  makeClip(clip, 1);
  // VSPipe writes two frames and then waits, so the job is caught while its cache folder exists.
  writeFileSync(join(road.work, 'src', 'inference', 'sharpening.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 25, hang_after_frames: 2 }));
  const jobs = join(backend.home, 'data', 'com.tavro.app', '.tavro', 'cache', 'jobs');
  const listed = () => (existsSync(jobs) ? readdirSync(jobs) : []);
  const before = new Set(listed());
  const { page, context } = await openWithQueue(browser, backend, []);
  await pickInDialog(backend, page, clip);
  await pickInDialog(backend, page, out, 'select_output_directory');
  let pinned;
  try {
    const running = invokeAll(page, [['run_effect', { request: { input_file: clip, output_dir: out, effect_type: 'sharpening',
      engine: 'sharpening', ffmpeg_params: '-c:v libx264 -preset ultrafast -crf 35', extension: '.mp4', output_filename: 'held_sharp.mp4' } }]]);
    const folder = join(jobs, await until('the job\'s cache folder', () => listed().find((name) => !before.has(name))));
    // A file even root cannot remove: the folder outlives the job.
    pinned = join(folder, 'pinned');
    writeFileSync(pinned, 'x');
    execFileSync('chattr', ['+i', pinned]);
    const [killed] = await invokeAll(page, [['kill_inference_processes', {}]]);
    assert.equal(killed.ok, true, JSON.stringify(killed));
    const [answer] = await running;
    assert.equal(answer.ok, false, JSON.stringify(answer));
    await onStandardErrorOnly(backend, [`[Effect] Warning: could not remove job cache ${folder}: Operation not permitted`]);
  } finally {
    if (pinned && existsSync(pinned)) execFileSync('chattr', ['-i', pinned]);
    await context.close();
  }
});

test('the cloud job launcher\'s lines go to standard error, not standard output', async () => {
  const { browser } = session;
  // An installed copy: its cloud launcher lies beside the executable, where a release build looks.
  const dir = mkdtempSync(join(tmpdir(), 'tavro-e2e-cloud-lines-'));
  let backend;
  let context;
  try {
    copyFileSync(TAVRO_BIN, join(dir, 'tavro'));
    chmodSync(join(dir, 'tavro'), 0o755);
    const lib = join(dirname(TAVRO_BIN), 'libtavro_window.so');
    if (existsSync(lib)) copyFileSync(lib, join(dir, 'libtavro_window.so'));
    const launcher = join(dir, 'cloud', 'call_modal_function.py');
    const held = join(dir, 'held.pid');
    mkdirSync(join(dir, 'cloud'));
    // Arguments: the job script, "-" (the configuration comes on standard input) and the job id.
    // The job "hold" waits until it is killed; every other one ends with code 3.
    writeFileSync(launcher, [
      'import os, sys, time',
      'sys.stdin.read()',
      'if sys.argv[3] == "hold":',
      `    open(${JSON.stringify(held)} + ".tmp", "w").write(str(os.getpid()))`,
      `    os.rename(${JSON.stringify(held)} + ".tmp", ${JSON.stringify(held)})`,
      '    time.sleep(600)',
      'sys.exit(3)',
      '',
    ].join('\n'));
    // The system's Python with a Modal SDK of its own (an empty module), found first on the path.
    const bin = join(dir, 'bin');
    mkdirSync(join(dir, 'sdk'));
    writeFileSync(join(dir, 'sdk', 'modal.py'), '');
    mkdirSync(bin);
    symlinkSync('/usr/bin/python3', join(bin, 'python'));
    const python = join(bin, 'python');
    backend = await startBackend({ PATH: `${bin}:${process.env.PATH}`, PYTHONPATH: join(dir, 'sdk') }, { bin: join(dir, 'tavro') });
    const opened = await openApp(browser, backend);
    context = opened.context;
    const { page } = opened;
    const run = (jobId) => invokeAll(page, [['run_modal_cloud', { scriptName: 'rife.py', configJson: '{"secret":"s"}', jobId, grantToken: '' }]]);

    const [done] = await run('job-e2e-done');
    assert.deepEqual(done, { cmd: 'run_modal_cloud', ok: true, value: 3 });
    const holding = run('hold');
    const pid = Number(await until('the held launcher', () => existsSync(held) && readFileSync(held, 'utf8')));
    const [kill] = await invokeAll(page, [['kill_modal_cloud', {}]]);
    assert.deepEqual(kill, { cmd: 'kill_modal_cloud', ok: true, value: `Killed Modal process PID ${pid}` });
    const [ended] = await holding;
    assert.equal(ended.ok, true, JSON.stringify(ended));
    // Once the runtime is installed, its Python (the stand-in, which has the SDK and answers 0) comes first.
    const bundled = join(installStandinRuntime(backend), 'windows-x86', 'python', 'python.exe');
    writeFileSync(`${bundled}.json`, JSON.stringify({ stdout: 'ok\n' }));
    const [inRuntime] = await run('job-e2e-bundled');
    assert.deepEqual(inRuntime, { cmd: 'run_modal_cloud', ok: true, value: 0 }, backend.stderr());

    await onStandardErrorOnly(backend, [
      `[Cloud] Using fallback system Python with Modal SDK: ${python}`,
      `[Cloud] Using bundled cloud script: ${launcher}`,
      `[Cloud] Spawning: ${python} ${launcher} rife.py <config> job-e2e-done`,
      '[Cloud] Modal process exited with code 3',
      `[Cloud] Killing Modal process PID ${pid}`,
      `[Cloud] Modal process exited with code ${ended.value}`,
      `[Cloud] Using bundled Python with Modal SDK: ${bundled}`,
      `[Cloud] Spawning: ${bundled} ${launcher} rife.py <config> job-e2e-bundled`,
      '[Cloud] Modal process exited with code 0',
    ]);
    assert.equal(backend.output().includes('"secret"'), false, 'the configuration is never written out');
  } finally {
    await context?.close();
    await backend?.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
