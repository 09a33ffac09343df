// A job whose input changes under it while it runs. Cut short, the engine hands over fewer frames
// than the input had: the job fails saying how many of how many were written, and keeps them with
// their sound as its partial output. Deleted, the engine still reads the open file, but the sound cannot be
// copied afterwards: the job completes and says so on the processing page and its queue card.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { runSync } from '../support/run_child_sync.mjs';
import { userFolder } from './harness.mjs';
import { makeClip, openWithQueue, probe, roadSession, showQueue, upscalingItem, waitForQueueIdle } from './road.mjs';
import { until } from './until.mjs';

// The back end finds ffprobe through a folder ahead of the system's, where a script notes each
// start (its parent and its arguments) and hands over to the real ffprobe.
const tools = mkdtempSync(join(tmpdir(), 'tavro-e2e-ffprobe-'));
const starts = join(tools, 'starts.log');
writeFileSync(join(tools, 'ffprobe'),
  `#!/bin/sh\necho "$PPID $*" >> '${starts}'\nexec '${runSync('sh', ['-c', 'command -v ffprobe'], { encoding: 'utf8' }).trim()}' "$@"\n`);
chmodSync(join(tools, 'ffprobe'), 0o755);
after(() => rmSync(tools, { recursive: true, force: true }));

const session = roadSession({ PATH: `${tools}:${process.env.PATH}` });

// The back end's ffprobe starts that name `file`.
function probesOf(file) {
  if (!existsSync(starts)) return [];
  const pid = String(session.road.backend.child.pid);
  return readFileSync(starts, 'utf8').split('\n').filter((line) => line.startsWith(`${pid} `) && line.includes(file));
}

// The page with one upscaling item of a clip of `seconds` whose engine reads the clip's frames as it
// goes; resolves once the engine has handed over its tenth frame. The decoder runs ahead of the
// engine by what the frame pipe holds (a few hundred of these small frames), so the clip to cut is
// long enough that a cut at CUT_AT bytes lies well past anything read by then and well before the
// end. The clip to delete needs only to outlast the wait for the tenth frame by some seconds on a
// busy machine.
const CUT_SECONDS = 60;
const CUT_FRAMES = CUT_SECONDS * 25;
const CUT_AT = 300000;
const GONE_SECONDS = 20;

async function startSlowJob(id, seconds) {
  const { road, browser } = session;
  const videos = userFolder(road.backend);
  const clip = join(videos, `${id}.mp4`);
  makeClip(clip, seconds);
  const out = join(videos, `out-${id}`);
  mkdirSync(out);
  road.esrganScript({ width: 128, height: 72, fps: '25/1', from_input: true, frame_delay_ms: 20, progress: 'json' });
  const logs = [];
  const opened = await openWithQueue(browser, road.backend, [upscalingItem(id, clip, out, { duration: seconds })], {
    beforeLoad: (p) => p.on('websocket', (ws) => ws.on('framereceived', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message.event === 'ffmpeg-log') logs.push(String(message.payload));
      } catch {}
    })),
  });
  await showQueue(opened.page);
  await opened.page.getByRole('button', { name: 'Start Processing' }).click();
  await until('the engine\'s frame 10', () => logs.some((l) => l.includes('"frame":10}')), 30000, { every: 25, detail: () => logs.join('\n') });
  return { ...opened, clip, out, logs };
}

describe('an input that changes while its job runs', () => {
  test('cut short: the job fails with the frames written of the frames expected and keeps them as its partial output', async () => {
    const { page, context, clip, out, messages } = await startSlowJob('job-e2e-cut', CUT_SECONDS);
    truncateSync(clip, CUT_AT);
    assert.deepEqual(await waitForQueueIdle(page), ['failed'], messages.join('\n'));
    const failed = page.getByTestId('processing-failed');
    await failed.waitFor({ timeout: 15000 });
    const partial = join(out, 'job-e2e-cut.partial.mp4');
    const text = await failed.getByTestId('processing-failure-text').innerText();
    const [, written, expected] = text.match(/only (\d+) of (\d+) frames were written/) ?? [];
    assert.equal(expected, String(CUT_FRAMES), text);
    assert.ok(Number(written) > 0 && Number(written) < CUT_FRAMES, text);
    assert.match(text, new RegExp(`frames written are kept at ${partial.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    // The partial keeps its sound up to the cut, like every other partial output, although the cut
    // file cannot be read any more (its index was at its end).
    const facts = probe(partial);
    assert.equal(facts.frames, Number(written));
    assert.ok(facts.audioDuration !== null && facts.audioDuration > facts.duration - 0.5 && facts.audioDuration <= facts.duration + 0.05,
      JSON.stringify(facts));
    assert.throws(() => probe(join(out, 'job-e2e-cut.mp4')), 'nothing under the output\'s own name');
    // The page asked after the input for its thumbnail and for the frames to expect: one probe
    // answered both.
    assert.equal(probesOf(clip).length, 1, probesOf(clip).join('\n'));
    await context.close();
  });

  test('deleted: the job completes without sound and says so on the finished job', async () => {
    const { page, context, clip, out, messages } = await startSlowJob('job-e2e-gone', GONE_SECONDS);
    unlinkSync(clip);
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
    const note = `The sound could not be copied: ${clip} no longer exists`;
    await page.getByTestId('processing-completed').getByTestId('processing-completion-note').getByText(note).waitFor({ timeout: 15000 });
    const result = probe(join(out, 'job-e2e-gone.mp4'));
    assert.equal(result.frames, GONE_SECONDS * 25);
    assert.equal(result.audioDuration, null);
    await showQueue(page);
    assert.equal(await page.getByTestId('queue-card-note').innerText(), note);
    await context.close();
  });
});
