// What the finished page says of a completed item, read as the user reads it, and the check that its
// figures agree with each other and with its own timeline.
import assert from 'node:assert/strict';

// "850ms", "1.6s", "2m 5s", "2m" as milliseconds.
function stripMs(text) {
  let m = /^(\d+)ms$/.exec(text);
  if (m) return Number(m[1]);
  m = /^(\d+(?:\.\d+)?)s$/.exec(text);
  if (m) return Number(m[1]) * 1000;
  m = /^(\d+)m(?: (\d+)s)?$/.exec(text);
  if (m) return (Number(m[1]) * 60 + Number(m[2] ?? 0)) * 1000;
  throw new Error(`not a duration: ${text}`);
}

// The figures, the output line and the timeline's segments ({ stage, label, ms }) of the finished page.
export async function finishedPage(page) {
  const done = page.getByTestId('processing-completed');
  await done.waitFor({ timeout: 60000 });
  const read = await done.evaluate((root) => {
    const value = (label) => [...root.querySelectorAll('p')].find((p) => p.textContent === label)?.previousElementSibling?.textContent ?? null;
    const segments = [...root.querySelectorAll('[data-testid="execution-strip"] [data-stage]')].map((segment) => {
      const texts = [...segment.querySelectorAll('p')].map((p) => p.textContent);
      return { stage: segment.getAttribute('data-stage'), label: texts[0]?.split(' · ')[1] ?? '', duration: texts[1] ?? '' };
    });
    const output = root.querySelector('[data-testid="output-file-name"]');
    return {
      time: value('Total Time'),
      frames: value('Frames'),
      fps: value('Avg FPS'),
      runFrames: root.querySelector('[data-testid="completed-run-frames"]')?.textContent ?? null,
      output: output ? { name: output.textContent, path: output.getAttribute('title') } : null,
      segments,
    };
  });
  return { ...read, segments: read.segments.map((s) => ({ stage: s.stage, label: s.label, ms: stripMs(s.duration) })) };
}

// The page's figures describe a file of `frames` frames of which this run wrote `runFrames`: the
// total time is the timeline's length, and the speed is this run's frames over its processing segment.
export function expectFiguresAgree(shown, { frames, runFrames = frames }) {
  const text = JSON.stringify(shown);
  assert.equal(Number(shown.frames?.replace(/\D/g, '')), frames, text);
  if (runFrames < frames) assert.equal(shown.runFrames, `${runFrames.toLocaleString()} in this run`, text);
  else assert.equal(shown.runFrames, null, text);

  // Each segment's duration is shown to a tenth of a second (or in whole milliseconds).
  const slack = (ms) => (ms < 1000 ? 1 : 50);
  const [minutes, seconds] = shown.time.split(':').map(Number);
  const total = shown.segments.reduce((sum, s) => sum + s.ms, 0);
  const totalSlack = shown.segments.reduce((sum, s) => sum + slack(s.ms), 0);
  // "Total Time" is the timeline's length in whole seconds.
  assert.ok(minutes * 60 + seconds >= Math.floor((total - totalSlack) / 1000) && minutes * 60 + seconds <= Math.floor((total + totalSlack) / 1000), text);

  const processing = shown.segments.filter((s) => s.stage === 'processing');
  assert.equal(processing.length, 1, text);
  const { ms } = processing[0];
  const fps = Number(shown.fps);
  const fastest = runFrames / ((ms - slack(ms)) / 1000), slowest = runFrames / ((ms + slack(ms)) / 1000);
  assert.ok(fps >= slowest - 0.05 && fps <= fastest + 0.05, `Avg FPS ${shown.fps} for ${runFrames} frames in ${ms} ms: ${text}`);
}
