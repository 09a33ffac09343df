// Every container and codec the Add Task page offers gives a file that holds exactly the input's
// frames when a reader fills a constant rate from the file's start (as FFmpeg does by default):
// the video starts at 0, no stream starts before it (save the priming that a container marks), and
// the sound stays in place, in a codec the container holds. The same holds for a pipeline's
// downscale step, which encodes on its own.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';
import { runSync } from '../support/run_child_sync.mjs';
import { userFolder } from './harness.mjs';
import { lumaFrames, makeNumberedClip, openWithQueue, pipelineItem, psnr, roadSession, samples, showQueue, soundDifference, streamStarts,
  upscalingItem, waitForQueueIdle } from './road.mjs';

const session = roadSession();

const SIZE = [128, 72];
// Two seconds: enough for x264's reordered frames and each codec's priming to show, and long
// enough that the sound's priming stays well within the bound on its difference.
const SECONDS = 2;
const FRAMES = 25 * SECONDS;

const X264 = '-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p';
const VP9 = '-c:v libvpx-vp9 -crf 30 -b:v 0 -pix_fmt yuv420p';

// Container, codec parameters as the Add Task page builds them, audio mode, and the sound codec
// the file must hold when it is not the source's (AAC).
const CASES = [
  { container: 'mp4', codec: 'x264', params: X264, audio: 'copy' },
  { container: 'mkv', codec: 'ffv1', params: '-c:v ffv1 -level 3 -slicecrc 1 -pix_fmt yuv420p', audio: 'copy' },
  { container: 'mkv', codec: 'x264', params: X264, audio: 'transcode' },
  { container: 'mov', codec: 'prores', params: '-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le', audio: 'copy' },
  { container: 'avi', codec: 'ffv1', params: '-c:v ffv1 -level 3 -slicecrc 1 -pix_fmt yuv420p', audio: 'copy' },
  // x264 reorders frames (B-frames) by default, and AVI keeps no presentation times.
  { container: 'avi', codec: 'x264', params: X264, audio: 'copy' },
  { container: 'webm', codec: 'vp9', params: VP9, audio: 'discard' },
  // WebM cannot hold AAC: the sound comes as Opus, whether copied or transcoded.
  { container: 'webm', codec: 'vp9', params: VP9, audio: 'copy', sound: 'opus' },
  { container: 'webm', codec: 'vp9', params: VP9, audio: 'transcode', sound: 'opus' },
];

// Opus marks its encoder's priming (312 samples) in the container: its first packet starts before
// 0, and its first decoded sound at 0.
const soundStart = (c) => (c.sound === 'opus' ? 'audio@-0.007' : 'audio@0.000');

// The codec of the first audio stream and the time of its first decoded sound.
function firstSound(path) {
  const json = JSON.parse(runSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-read_intervals', '%+1',
    '-show_entries', 'stream=codec_name:frame=pts_time', '-of', 'json', path], { encoding: 'utf8' }));
  return `${json.streams[0]?.codec_name}@${Number(json.frames[0]?.pts_time).toFixed(3)}`;
}

// The upscaling items, one for each case, and the pipelines that end in a downscale step, one for each
// container it writes; WebM holds neither H.264 nor AAC: the video comes as VP9, the sound as Opus.
const id = (c) => `frames-${c.container}-${c.codec}-${c.audio}`;
const PASSES = [{ container: 'mkv' }, { container: 'avi' }, { container: 'webm', sound: 'opus' }];

function passItem(c, clip, out) {
  return pipelineItem(`pass-${c.container}`, clip, out, {
    outputFileName: `pass-${c.container}.${c.container}`,
    duration: SECONDS,
    encoderSettings: { codec: c.container === 'webm' ? 'vp9' : 'x264', container: c.container, audioMode: 'copy' },
    // The longest edge is already within 64 px: the frames keep their size.
    pipelineSteps: [{ id: 'step-1', order: 0, type: 'pass_resize', engine: 'pass_resize', status: 'pending', progress: 0,
      passResizeLongestEdge: 64 }],
  });
}

describe('frames of every container', () => {
  // One queue of every item, run once on one page; each test reads the outputs of its items.
  const run = { clip: null, out: null, outPass: null, statuses: null, messages: '' };
  before(async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    run.clip = join(videos, 'numbered.mp4');
    makeNumberedClip(run.clip, SECONDS);
    run.out = join(videos, 'out');
    run.outPass = join(videos, 'out-pass');
    mkdirSync(run.out);
    mkdirSync(run.outPass);
    road.esrganScript({ from_input: true, width: SIZE[0], height: SIZE[1], fps: '25/1' });
    const items = [
      ...CASES.map((c) => upscalingItem(id(c), run.clip, run.out, {
        outputFileName: `${id(c)}.${c.container}`, container: `.${c.container}`, ffmpegParams: c.params,
        encoderSettings: { codec: c.codec, container: c.container, audioMode: c.audio },
      })),
      ...PASSES.map((c) => passItem(c, run.clip, run.outPass)),
    ];
    const { page, context, messages } = await openWithQueue(browser, road.backend, items);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    const statuses = await waitForQueueIdle(page, 400000);
    await context.close();
    run.statuses = Object.fromEntries(items.map((item, i) => [item.id, statuses[i]]));
    run.messages = messages.join('\n');
  });

  test('an uninterrupted upscaling holds the input frames in each container and codec, its sound in place', () => {
    const { clip, out } = run;
    assert.deepEqual(CASES.map((c) => run.statuses[id(c)]), CASES.map(() => 'completed'), run.messages);

    // The source's frames as the stand-in upscales them (nearest neighbour), and its sound.
    const expected = runSync('ffmpeg', ['-v', 'error', '-i', clip, '-map', '0:v:0', '-vf', `scale=${SIZE[0]}:${SIZE[1]}:flags=neighbor`,
      '-fps_mode', 'passthrough', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 64 * 1024 * 1024 });
    const size = SIZE[0] * SIZE[1];
    assert.equal(expected.length, FRAMES * size);
    const sound = samples(clip);
    const faults = [];
    for (const c of CASES) {
      const file = join(out, `${id(c)}.${c.container}`);
      const starts = streamStarts(file);
      const wantStarts = c.audio === 'discard' ? ['video@0.000'] : ['video@0.000', soundStart(c)];
      if (JSON.stringify(starts) !== JSON.stringify(wantStarts)) faults.push(`${id(c)}: streams start ${starts.join(', ')}`);
      const frames = lumaFrames(file, ...SIZE);
      if (frames.length !== FRAMES) {
        faults.push(`${id(c)}: ${frames.length} frames`);
        continue;
      }
      const worst = frames.map((frame, i) => ({ i, db: psnr(frame, expected.subarray(i * size, (i + 1) * size)) }))
        .sort((a, b) => a.db - b.db)[0];
      if (worst.db < 30) faults.push(`${id(c)}: frame ${worst.i} is not the input's (${worst.db.toFixed(1)} dB)`);
      if (c.audio !== 'discard') {
        const heard = firstSound(file);
        if (heard !== `${c.sound ?? 'aac'}@0.000`) {
          faults.push(`${id(c)}: the sound is ${heard}`);
          continue;
        }
        const difference = soundDifference(sound, samples(file));
        if (difference > 0.1) faults.push(`${id(c)}: the sound is out of place (${difference.toFixed(2)})`);
      }
    }
    assert.deepEqual(faults, []);
    // Nothing the muxing used is left beside the outputs.
    assert.deepEqual(readdirSync(out).sort(), CASES.map((c) => `${id(c)}.${c.container}`).sort());
  });

  test('a downscale step that ends a pipeline holds the input frames in each container, its sound in place', () => {
    const { clip, outPass: out } = run;
    assert.deepEqual(PASSES.map((c) => run.statuses[`pass-${c.container}`]), PASSES.map(() => 'completed'), run.messages);

    const expected = lumaFrames(clip, 64, 36);
    assert.equal(expected.length, FRAMES);
    const sound = samples(clip);
    const faults = [];
    for (const c of PASSES) {
      const file = join(out, `pass-${c.container}.${c.container}`);
      const starts = streamStarts(file);
      if (JSON.stringify(starts) !== JSON.stringify(['video@0.000', soundStart(c)])) faults.push(`${c.container}: streams start ${starts.join(', ')}`);
      const frames = lumaFrames(file, 64, 36);
      if (frames.length !== FRAMES) {
        faults.push(`${c.container}: ${frames.length} frames`);
        continue;
      }
      const worst = frames.map((frame, i) => ({ i, db: psnr(frame, expected[i]) })).sort((a, b) => a.db - b.db)[0];
      if (worst.db < 30) faults.push(`${c.container}: frame ${worst.i} is not the input's (${worst.db.toFixed(1)} dB)`);
      const heard = firstSound(file);
      if (heard !== `${c.sound ?? 'aac'}@0.000`) faults.push(`${c.container}: the sound is ${heard}`);
      else if (soundDifference(sound, samples(file)) > 0.1) faults.push(`${c.container}: the sound is out of place`);
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(readdirSync(out).sort(), PASSES.map((c) => `pass-${c.container}.${c.container}`).sort());
  });
});
