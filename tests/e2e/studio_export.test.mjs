// A studio plan rendered through the page's shell bridge against the real back end: two segments
// of a clip with sound, one with a colour-fix step (VSPipe is the stand-in; FFmpeg is real), joined
// into one file that ffprobe reads back, its video and sound starting together; the stage events
// reach the page in order.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { openApp, pickInDialog, userFolder } from './harness.mjs';
import { backendSession } from './session.mjs';


// The clip and the folder the export goes to are the user's, in the home's Videos, and picked.
const session = backendSession({ work: 'studio', standin: true, ownTemp: true });

function ffprobe(file, select, entries) {
  return execFileSync('ffprobe', ['-v', 'error', '-select_streams', select, '-show_entries', entries, '-of', 'csv=p=0', file])
    .toString()
    .trim();
}

function segment(id, clip, from, to, at, effects = []) {
  return {
    id,
    source: { clipPath: clip, originalIndex: 0, startTime: from, endTime: to },
    timeline: { start: at, end: at + (to - from), trackId: 'v1', trackOrder: 0 },
    resolvedEffects: effects,
  };
}

describe('studio export', () => {
  test('a two-segment plan renders into one file with its sound', async () => {
    const clip = join(userFolder(session.backend), 'beach.mp4');
    execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x36:rate=25', '-f', 'lavfi', '-i',
      'sine=frequency=440:sample_rate=48000', '-frames:v', '50', '-shortest', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', clip]);
    writeFileSync(join(session.work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 15 }));
    const out = join(userFolder(session.backend), 'exports');
    mkdirSync(out);
    const plan = {
      version: 1,
      projectId: 'proj-e2e',
      segments: [
        segment('s1', clip, 0, 0.6, 0, [{ id: 'fx-1', order: 0, step: { type: 'color_fix', customPluginParams: { wavelet_levels: 3 } } }]),
        segment('s2', clip, 1.0, 1.8, 0.6),
      ],
    };

    const { page } = await openApp(session.browser, session.backend, '/App.html');
    await pickInDialog(session.backend, page, clip);
    await pickInDialog(session.backend, page, out, 'select_output_directory');
    const answer = await page.evaluate(async ({ plan, out }) => {
      const stages = [];
      const unlisten = await window.__TAVRO_SHELL__.event.listen('studio-run-stage', (e) => stages.push(e.payload));
      try {
        const result = await window.__TAVRO_SHELL_INTERNALS__.invoke('run_studio_plan', {
          request: { plan, runId: 'e2e-run', outputDir: out, ffmpegParams: '-c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p' },
        });
        await new Promise((r) => setTimeout(r, 200));
        return { result, stages };
      } finally {
        unlisten();
      }
    }, { plan, out });

    const output = join(out, 'beach_studio.mp4');
    assert.equal(answer.result.outputPath, output);
    assert.equal(answer.result.segmentCount, 2);
    assert.equal(answer.result.processedStepCount, 1);
    assert.deepEqual(answer.stages.map((s) => s.stage), [
      'run_started', 'segment_started', 'step_started', 'step_completed', 'segment_completed',
      'segment_started', 'segment_completed', 'run_completed',
    ]);
    assert.ok(answer.stages.every((s) => s.runId === 'e2e-run'));

    assert.equal(ffprobe(output, 'v:0', 'stream=nb_frames'), '35');
    assert.ok(Math.abs(Number(ffprobe(output, 'v:0', 'stream=duration')) - 1.4) < 0.05);
    assert.equal(ffprobe(output, 'a:0', 'stream=codec_name'), 'aac');
    assert.ok(Math.abs(Number(ffprobe(output, 'a:0', 'stream=duration')) - 1.4) < 0.1);
    // Video and sound start together, as in a single job's output.
    assert.deepEqual([ffprobe(output, 'v:0', 'stream=start_time'), ffprobe(output, 'a:0', 'stream=start_time')], ['0.000000', '0.000000']);
    assert.deepEqual(readdirSync(out), ['beach_studio.mp4']);
    const studioCache = join(session.backend.home, 'data', 'com.tavro.app', '.tavro', 'cache', 'studio');
    let left = [];
    try { left = readdirSync(studioCache); } catch { /* never created */ }
    assert.deepEqual(left, []);
  });
});
