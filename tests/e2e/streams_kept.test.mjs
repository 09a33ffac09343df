// A source with two languages of sound and a subtitle track keeps them all through a job: the
// English track first and default, the French one after it, the subtitle as the container's text
// subtitle (mov_text in MP4, copied in Matroska); and every stream of the output starts together.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { interpolationItem, openWithQueue, roadSession, showQueue, waitForQueueIdle } from './road.mjs';

const session = roadSession({}, { ownTemp: true });

// 2 s of 25 fps video, an English and a French AAC track and an English SRT subtitle, in Matroska.
function makeSource(dir) {
  const srt = join(dir, 'lines.srt');
  writeFileSync(srt, '1\n00:00:00,200 --> 00:00:00,800\nHello\n\n2\n00:00:01,000 --> 00:00:01,500\nAgain\n');
  const source = join(dir, 'talk.mkv');
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x36:rate=25:duration=2', '-f', 'lavfi', '-i',
    'sine=frequency=440:sample_rate=48000:duration=2', '-f', 'lavfi', '-i', 'sine=frequency=660:sample_rate=48000:duration=2', '-i', srt,
    '-map', '0', '-map', '1', '-map', '2', '-map', '3', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac',
    '-c:s', 'srt', '-metadata:s:a:0', 'language=eng', '-metadata:s:a:1', 'language=fra', '-metadata:s:s:0', 'language=eng', source]);
  return source;
}

function streams(path) {
  const json = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries',
    'stream=codec_type,codec_name,nb_read_frames,start_time:stream_tags=language:stream_disposition=default', '-of', 'json', path],
  { encoding: 'utf8' }));
  return json.streams.map((s) => ({ type: s.codec_type, codec: s.codec_name, language: s.tags?.language ?? s.tags?.LANGUAGE,
    default: s.disposition?.default, frames: Number(s.nb_read_frames), start: Number(s.start_time) }));
}

describe('every stream kept', () => {
  test('interpolation into MP4 and restoration into Matroska keep both languages and the subtitles', async () => {
    const { road, browser } = session;
    const source = makeSource(userFolder(road.backend));
    const out = userFolder(road.backend, join('Videos', 'out'));
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames: 100 });
    writeFileSync(join(road.backend.home, 'data', 'tavro', 'external', 'models', 'drunet_color.onnx'), 'model');
    writeFileSync(join(road.work, 'src', 'inference', 'dpir.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 50 }));
    const restoration = {
      ...interpolationItem('job-e2e-restore', source, out, { outputFileName: 'restored.mkv' }),
      type: 'restoration', engine: 'dpir', backend: 'TensorRT', model: 'denoise', interpolationMultiplier: undefined,
      encoderSettings: { codec: 'x264', container: 'mkv', preset: 'ultrafast', crf: 35, audioMode: 'copy' },
    };
    const { page, context, messages } = await openWithQueue(browser, road.backend, [
      interpolationItem('job-e2e-interp', source, out, { outputFileName: 'doubled.mp4' }),
      restoration,
    ]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed'], messages.join('\n'));
    await context.close();

    const expected = (videoFrames, subtitle) => [
      { type: 'video', frames: videoFrames },
      { type: 'audio', codec: 'aac', language: 'eng', default: 1 },
      { type: 'audio', codec: 'aac', language: 'fra', default: 0 },
      { type: 'subtitle', codec: subtitle, language: 'eng', frames: 2 },
    ];
    for (const [file, frames, subtitle] of [['doubled.mp4', 100, 'mov_text'], ['restored.mkv', 50, 'subrip']]) {
      const got = streams(join(out, file));
      const picked = got.map((s, i) => Object.fromEntries(Object.keys(expected(frames, subtitle)[i] ?? {}).map((k) => [k, s[k]])));
      assert.deepEqual(picked, expected(frames, subtitle), `${file}: ${JSON.stringify(got)}`);
      // Video and sound start together, as in the source.
      assert.ok(Math.abs(got[0].start - got[1].start) < 0.001, `${file} starts: ${JSON.stringify(got)}`);
    }
  });
});
