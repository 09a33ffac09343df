// The resume's join writes the file the item asked for: encoded with the item's own settings
// (codec, pixel format, container) as an uninterrupted run is, and with the sound of what the job
// ran on, for an item made of an edited segment too.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { openWithQueue, psnr, roadSession, samples, showQueue, soundDifference, streamStarts, upscalingItem, waitForQueueIdle } from './road.mjs';
import { followLogs, stopOnProcessingPage, waitForFrames, waitForStopped } from './resume_support.mjs';

const session = roadSession({}, { ownTemp: true });

const SIZE = [128, 72];

// A 64x36 clip of `seconds` at 25 fps, every frame with its own brightness, and a tone whose pitch
// changes every second (so sound from the wrong place shows).
function makeClip(path, seconds) {
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i',
    `nullsrc=size=64x36:rate=25:duration=${seconds},geq=lum='20+mod(N*47\\,200)+X/8':cb=128:cr=128`, '-f', 'lavfi', '-i',
    `aevalsrc='0.5*sin(2*PI*(300+200*floor(t))*t)':s=48000:d=${seconds}`, '-c:v', 'libx264', '-qp', '0', '-preset', 'ultrafast',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', path]);
}

// The luma planes of every frame the file holds, in order, each taken as it is stored (no frame
// added or dropped to fill a constant rate).
function lumaFrames(path, width, height) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', path, '-map', '0:v:0', '-fps_mode', 'passthrough', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
    { maxBuffer: 256 * 1024 * 1024 });
  const size = width * height;
  const frames = [];
  for (let at = 0; at + size <= raw.length; at += size) frames.push(raw.subarray(at, at + size));
  return frames;
}

function streams(path) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,pix_fmt,duration:format=format_name,duration',
    '-of', 'json', path], { encoding: 'utf8' }));
}

const CASES = [
  {
    name: "the joined file is encoded with the item's own settings",
    seconds: 2,
    frames: 50,
    stopAt: 20,
    extension: 'mkv',
    item: (id, clip, out) => upscalingItem(id, clip, out, {
      outputFileName: `${id}.mkv`, container: '.mkv', ffmpegParams: '-c:v ffv1 -pix_fmt yuv444p',
      encoderSettings: { codec: 'ffv1', container: 'mkv', audioMode: 'copy' },
    }),
  },
  {
    name: 'an item made of an edited segment keeps its sound',
    seconds: 3,
    frames: 25,
    stopAt: 10,
    extension: 'mp4',
    item: (id, clip, out) => upscalingItem(id, clip, out, {
      outputFileName: `${id}.mp4`, duration: 3, ffmpegParams: '-c:v libx264 -preset ultrafast -crf 10 -pix_fmt yuv420p',
      encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 10, audioMode: 'copy' },
      // The middle second: sound from either side of it has another pitch.
      editedSegments: [{ startTime: 1, endTime: 2, originalIndex: 0, clipPath: clip }],
    }),
  },
];

describe('resume join', () => {
  for (const spec of CASES) {
    test(spec.name, async () => {
      const { road, browser } = session;
      const clip = join(userFolder(road.backend), `join-${spec.extension}-${spec.frames}.mp4`);
      makeClip(clip, spec.seconds);
      const out = userFolder(road.backend, join('Videos', 'out'));
      const script = (extra = {}) => road.esrganScript({ from_input: true, width: SIZE[0], height: SIZE[1], fps: '25/1', progress: 'json', frame_delay_ms: 20, ...extra });
      script();
      const whole = `whole-${spec.extension}`, stopped = `stopped-${spec.extension}`;
      const logs = [];
      const { page, context, messages } = await openWithQueue(browser, road.backend, [spec.item(whole, clip, out), spec.item(stopped, clip, out)],
        { beforeLoad: followLogs(logs) });
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();
      await waitForFrames(logs, `${whole}.partial.${spec.extension}`, 1);
      script({ hang_after_frames: spec.stopAt });
      await waitForFrames(logs, `${stopped}.partial.${spec.extension}`, spec.stopAt);
      await stopOnProcessingPage(page);
      await waitForStopped(page, stopped);
      script();
      await page.getByTestId(`queue-card-${stopped}`).getByRole('button', { name: 'Resume' }).click();
      assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed'], messages.join('\n'));
      await context.close();

      const wholeFile = join(out, `${whole}.${spec.extension}`), resumedFile = join(out, `${stopped}.${spec.extension}`);
      assert.ok(existsSync(resumedFile));
      const expected = lumaFrames(wholeFile, ...SIZE);
      assert.equal(expected.length, spec.frames);
      const frames = lumaFrames(resumedFile, ...SIZE);
      assert.equal(frames.length, spec.frames);
      const worst = frames.map((frame, i) => ({ i, db: psnr(frame, expected[i]) })).sort((a, b) => a.db - b.db)[0];
      assert.ok(worst.db > 30, `frame ${worst.i} differs from the uninterrupted run's (${worst.db.toFixed(1)} dB)`);

      // The same streams, encoded alike, as the uninterrupted run's file.
      const shape = (facts) => ({
        format: facts.format.format_name,
        streams: facts.streams.map((s) => `${s.codec_type}:${s.codec_name}${s.pix_fmt ? `:${s.pix_fmt}` : ''}`),
      });
      assert.deepEqual(shape(streams(resumedFile)), shape(streams(wholeFile)));
      assert.deepEqual(streamStarts(resumedFile), streamStarts(wholeFile));
      // The sound of the same place of the source.
      const difference = soundDifference(samples(wholeFile), samples(resumedFile));
      assert.ok(difference < 0.1, `the sound differs from the uninterrupted run's (${difference.toFixed(2)})`);
    });
  }
});
