// A processing profile on its way to the back end, and the speed it records on the way back: the
// user's own profile, chosen on a queue card after the settings page's changes, reaches the job's
// request and the output FFmpeg makes (VSPipe is the stand-in; FFmpeg is real); with the user's
// consent the finished run's speed is submitted to the backend database (answered here in the page
// by a stand-in, as the database is an outside service), and without it nothing is sent.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { followCommands, openApp, scriptDialogs, userFolder } from './harness.mjs';
import { DATABASE, fakeUserDatabase } from './userDatabase.mjs';
import { interpolationItem, makeClip, openWithQueue, roadSession, showQueue, storedItems, waitForQueueIdle } from './road.mjs';
import { until } from './until.mjs';

const session = roadSession({}, { ownTemp: true });

// A profile the user saved earlier: RIFE on the CPU (which every machine runs) at four times the
// frame rate, encoded with x265, with its own de-duplication and scene detection off.
const PROFILE = {
  id: 'interpolation-custom-1767225600000',
  name: 'Smooth RIFE x4 (HEVC)',
  type: 'interpolation',
  engine: 'rife',
  backend: 'cpu',
  model: 'rife-46',
  codec: 'x265',
  container: '.mp4',
  interpolationMultiplier: 4,
  ffmpegParams: '-c:v libx265 -preset ultrafast -pix_fmt yuv420p -crf 30',
  includeEncodingPresets: true,
  includeAdvancedOptions: true,
  sceneDetection: false,
  fp16: false,
  dedupMode: 'fast',
  dedupThreshold: 0.003,
};

async function openSettingsSection(page, section) {
  await page.keyboard.press('Control+,');
  await page.getByTestId('page-settings').waitFor({ timeout: 10000 });
  await page.getByRole('list', { name: 'Settings sections' }).getByText(section, { exact: true }).click();
}

// Add Task: the clip and the output folder, added to the queue with the machine's default profile;
// answers the new item.
async function addThroughTaskPage(page, backend, clip, out) {
  const before = (await storedItems(page)).length;
  await page.keyboard.press('Control+1');
  await page.getByTestId('page-addtask').waitFor({ timeout: 15000 });
  await scriptDialogs(backend, [clip]);
  await page.getByTestId('input-picker').click();
  await page.getByText('Duration').first().waitFor({ timeout: 15000 }).catch(() => {});
  await scriptDialogs(backend, [out]);
  await page.getByRole('button', { name: 'Browse' }).click();
  await page.getByRole('textbox', { name: 'Output Directory' }).and(page.locator(`[value="${out}"]`)).waitFor();
  await page.getByTestId('page-addtask').getByText('Frame Interpolation').click();
  await page.getByRole('button', { name: 'Add to Queue' }).click();
  await page.waitForFunction((n) => (JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? []).length > n, before);
  return (await storedItems(page))[before];
}

// The queue card of `itemId`: its profile select set to `profileId`, seen in the stored item.
async function chooseProfile(page, itemId, profileId) {
  await page.getByTestId(`queue-card-${itemId}`).getByLabel('Profile').selectOption(profileId);
  await page.waitForFunction(([id, profile]) => JSON.parse(localStorage.getItem('tavro-queue-state-v1')).items.find((i) => i.id === id)?.profileId === profile, [itemId, profileId]);
}

const GIVE_PROFILE = `if (!sessionStorage.getItem('e2e-profiles-given')) { sessionStorage.setItem('e2e-profiles-given', '1'); localStorage.setItem('tavro-profiles', ${JSON.stringify(JSON.stringify([PROFILE]))}); }`;

function codecOf(file) {
  return execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim();
}

describe('processing profile road', () => {
  test("the user's profile chosen on the queue card reaches the request and the output, with the settings page's values beside it", async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'profile-clip.mp4');
    makeClip(clip, 1);
    const out = join(userFolder(road.backend), 'out-profile');
    mkdirSync(out);
    const record = join(road.work, 'record-profile.json');
    road.rifeScript({ width: 64, height: 36, fps: '100/1', frames_per_input_second: 100, record_to: record });

    const context = await browser.newContext();
    await context.addInitScript({ content: GIVE_PROFILE });
    let sent = [];
    const { page, messages } = await openApp(browser, road.backend, '/App.html', { context, beforeLoad: (p) => { sent = followCommands(p); } });
    await page.getByTestId('main-frame').waitFor({ timeout: 15000 });

    // The settings page: RIFE's ensemble on, three streams.
    await openSettingsSection(page, 'Interpolation');
    await page.getByRole('checkbox', { name: 'Enable TTA / Ensemble', exact: true }).click();
    await page.getByRole('list', { name: 'Settings sections' }).getByText('Performance', { exact: true }).click();
    const streams = page.getByLabel('Concurrent Streams', { exact: true });
    await streams.fill('3');
    await streams.press('Enter');

    // Added with the machine's default profile, then the user's own chosen on the queue card.
    const added = await addThroughTaskPage(page, road.backend, clip, out);
    assert.notEqual(added.profileId, PROFILE.id);
    await showQueue(page);
    await chooseProfile(page, added.id, PROFILE.id);

    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));

    const run = sent.find((m) => /^run_(rife|cain|gmfss)_trt$/.test(m.cmd));
    assert.ok(run, `no interpolation request: ${sent.map((m) => m.cmd).join(', ')}`);
    const request = run.payload.request;
    // The profile's values ...
    assert.equal(request.engine, 'rife');
    assert.equal(request.model, 'rife-46');
    assert.equal(request.multi, 4);
    assert.equal(request.fp16, false);
    assert.equal(request.scene_detection, false);
    assert.equal(request.dedup_mode, 'fast');
    assert.equal(request.dedup_threshold, 0.003);
    assert.match(request.ffmpeg_params, /libx265/);
    // ... and the settings page's beside them.
    assert.equal(request.rife_tta, true);
    assert.equal(request.streams, 3);

    // What the back end handed the engine script, and what FFmpeg made of it.
    const params = JSON.parse(readFileSync(record, 'utf8')).params;
    assert.equal(params.file, clip);
    const outputs = readdirSync(out);
    assert.equal(outputs.length, 1, outputs.join(', '));
    assert.equal(codecOf(join(out, outputs[0])), 'hevc');
    await context.close();
  });

  test('with consent a finished run submits the speeds recorded so far with the hardware to the backend database; without it nothing is sent', async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'speed-clip.mp4');
    makeClip(clip, 2);
    const out = join(userFolder(road.backend), 'out-speed');
    mkdirSync(out);
    // Slow enough for FFmpeg to report its speed a few times.
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 30 });
    const calls = [];
    const { page, context, messages } = await openWithQueue(browser, road.backend, [interpolationItem('job-speed-1', clip, out, { outputFileName: 'speed1.mp4' })], {
      beforeLoad: async (p) => {
        await p.context().addInitScript({ content: GIVE_PROFILE });
        await fakeUserDatabase(p.context(), calls);
      },
    });

    // The first run with the setting off (the default): its speed is recorded here and sent nowhere.
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
    const recorded = await page.waitForFunction(() => {
      const entries = Object.values(JSON.parse(localStorage.getItem('tavro-benchmarks') ?? '{}').entries ?? {});
      return entries.length === 1 && entries[0].runCount === 1 ? entries[0] : false;
    }, undefined, { timeout: 10000 });
    assert.ok((await recorded.jsonValue()).avgFps > 0);

    // Consent on the settings page, then a second run with the user's profile.
    await openSettingsSection(page, 'General');
    await page.getByRole('checkbox', { name: 'Send performance data to Tavro', exact: true }).click();
    const added = await addThroughTaskPage(page, road.backend, clip, out);
    await showQueue(page);
    await chooseProfile(page, added.id, PROFILE.id);
    assert.equal(calls.length, 0, `sent before a run with consent: ${JSON.stringify(calls)}`);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed'], messages.join('\n'));

    // Both entries go out once: the one recorded while the setting was off, and the new one.
    await until('both entries', () => calls.length >= 2, 10000, { every: 100 }).catch(() => {});
    assert.equal(calls.length, 2, `${JSON.stringify(calls)}\n${messages.join('\n')}`);
    const hardware = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_hardware_info'));
    const system = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_system_info'));
    for (const call of calls) {
      assert.equal(call.url, `${DATABASE}/api/mutation`);
      assert.equal(call.body.path, 'benchmarks:submitBenchmark');
      assert.match(call.authorization ?? '', /^Bearer \S+/);
      const args = call.body.args[0];
      assert.equal(args.cpu, hardware.cpu.model || 'unknown');
      assert.equal(args.gpu, hardware.gpu[0]?.name || 'unknown');
      assert.equal(args.os, system.platform || 'unknown');
      assert.match(args.hardwareFingerprint, /^[0-9a-f]{16}$/);
      assert.ok(args.avgFps > 0, JSON.stringify(args));
    }
    const submitted = calls.map((c) => c.body.args[0]).map(({ modelId, engine, resolution, backend, runCount }) => ({ modelId, engine, resolution, backend, runCount }));
    assert.deepEqual(submitted.sort((a, b) => a.backend.localeCompare(b.backend)), [
      { modelId: 'rife-46', engine: 'rife', resolution: '64x36', backend: 'cpu', runCount: 1 },
      { modelId: 'rife-46', engine: 'rife', resolution: '64x36', backend: 'tensorrt', runCount: 1 },
    ]);
    const stored = await page.evaluate(() => Object.values(JSON.parse(localStorage.getItem('tavro-benchmarks')).entries).map((e) => e.lastUploadedRunCount));
    assert.deepEqual(stored, [1, 1]);
    await context.close();
  });
});
