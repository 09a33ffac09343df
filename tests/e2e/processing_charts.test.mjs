// The processing page's charts during a running job, drawn by the charts library in Chromium: the
// telemetry chart (one line of processing speed; the system load: processor, and GPU where measured) and the trend line behind
// the speed card. A chart that draws nothing, or lines without points, fails here.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { chooseChartMetric, interpolationItem, makeClip, openWithQueue, roadSession, showQueue, waitForQueueIdle } from './road.mjs';

const session = roadSession({}, { ownTemp: true });

// The points of each drawn line of the telemetry chart: a linear curve is "M x,y L x,y …".
function chartLines(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="processing-running"] .recharts-line path.recharts-curve')].map((path) =>
      (path.getAttribute('d') ?? '').split(/[ML]/).filter((part) => part.trim() !== '').map((part) => part.split(',').map(Number)),
    ),
  );
}

// Resolves once the chart shows one of the `counts` of lines, each with at least two points whose
// coordinates are numbers.
async function drawn(page, counts) {
  await page.waitForFunction(
    (counts) => {
      const paths = [...document.querySelectorAll('[data-testid="processing-running"] .recharts-line path.recharts-curve')];
      const points = (path) => (path.getAttribute('d') ?? '').split(/[ML]/).filter((part) => part.trim() !== '');
      return counts.includes(paths.length) && paths.every((path) => points(path).length >= 2);
    },
    counts,
    { timeout: 30000, polling: 100 },
  );
  const found = await chartLines(page);
  for (const line of found) for (const point of line) assert.ok(point.length === 2 && point.every(Number.isFinite), `a point of the line: ${point}`);
  return found;
}

describe('processing charts', () => {
  test('a running job draws the telemetry chart in both views and the speed trend', async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'clip.mp4');
    makeClip(clip, 4);
    // 200 frames, 60 ms each: the job runs for about 12 s, long enough for the chart's one-a-second points.
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 60 });
    const { page, context } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-charts', clip, userFolder(road.backend, join('Videos', 'out')), { duration: 4 })]);
    try {
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();
      const running = page.getByTestId('processing-running');
      await running.waitFor({ timeout: 30000 });

      const speed = await drawn(page, [1]);
      assert.ok(speed[0].length >= 2);
      // The speed card's trend line, once the job has reported a speed twice.
      await page.waitForFunction(
        () => (document.querySelector('[data-testid="metric-FPS"] svg polyline')?.getAttribute('points') ?? '').trim().split(/\s+/).length >= 2,
        undefined,
        { timeout: 30000, polling: 100 },
      );

      await chooseChartMetric(page, running, /Processing Speed \(FPS\)/, 'System Utilization (%)');
      await running.getByRole('button', { name: /System Utilization/ }).waitFor();
      // The processor's load, and the GPU's load and memory where a GPU is measured; each named in the legend.
      const load = await drawn(page, [1, 3]);
      const legend = await running.locator('.recharts-legend-wrapper').innerText();
      for (const name of load.length === 3 ? ['gpuUsage', 'cpuUsage', 'gpuMem'] : ['cpuUsage']) assert.match(legend, new RegExp(name));

      await running.getByRole('button', { name: 'Stop' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Stop' }).click();
      await waitForQueueIdle(page);
    } finally {
      await context.close().catch(() => {});
    }
  });
});
