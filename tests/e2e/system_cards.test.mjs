// The processing page's system cards and telemetry chart while a job runs on this machine: they show
// what the statistics monitor measures and say what it does not (no GPU figures without a GPU the
// monitor reads, no temperature without a sensor), and the chart's time axis names each second once.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { chooseChartMetric, interpolationItem, makeClip, openWithQueue, roadSession, showQueue } from './road.mjs';

const session = roadSession({}, { ownTemp: true });

// The statistics events the page receives, as they arrive.
function followStats(page, into) {
  page.on('websocket', (socket) => {
    if (!socket.url().endsWith('/__ipc')) return;
    socket.on('framereceived', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message?.event === 'processing-stats') into.push(message.payload);
      } catch {
        // not an event frame
      }
    });
  });
}

const axisLabels = (page) =>
  page.locator('[data-testid="processing-running"] .recharts-xAxis .recharts-cartesian-axis-tick-value').allTextContents();

describe('system cards', () => {
  test('the cards and the chart show what is measured, say what is not, and label each second of the time axis once', async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'cards.mp4');
    makeClip(clip, 4);
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 80 });
    const stats = [];
    const { page, context } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-cards', clip, userFolder(road.backend, join('Videos', 'out')))], {
      beforeLoad: (p) => followStats(p, stats),
    });
    try {
      const hardware = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_hardware_info'));
      const adapters = hardware?.gpu ?? [];
      const nvidia = adapters.some((gpu) => String(gpu.vendor).toUpperCase().includes('NVIDIA'));
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();
      const running = page.getByTestId('processing-running');
      await running.getByTestId('metric-FPS').waitFor({ timeout: 30000 });
      // Six seconds of the chart's window, and statistics from the monitor meanwhile.
      await page.waitForFunction(
        () => document.querySelectorAll('[data-testid="processing-running"] .recharts-xAxis .recharts-cartesian-axis-tick-value').length >= 6,
        null,
        { timeout: 30000 },
      );
      // Every difference from what the machine measures is noted, then reported together.
      const wrong = [];
      const labels = await axisLabels(page);
      if (new Set(labels).size !== labels.length) wrong.push(`time axis repeats a label: ${labels.join(', ')}`);
      assert.ok(stats.length >= 2, `statistics events: ${stats.length}`);

      if (!nvidia) {
        // The monitor reads NVIDIA GPUs only: the load card is the CPU's and names the GPU's absence.
        const cards = (await running.locator('[data-testid^="metric-"]').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
        const load = cards.find((text) => /^(CPU|GPU) /.test(text)) ?? '(none)';
        if (!(adapters.length === 0 ? /^CPU \d+% No GPU detected$/ : /^CPU \d+% GPU not measured$/).test(load)) wrong.push(`load card: ${load}`);
      }
      const sensed = stats.some((s) => (s.cpu?.temperature ?? 0) > 0 || (s.gpu?.temperature ?? 0) > 0);
      const temp = (await running.getByTestId('metric-Temp').innerText()).replace(/\s+/g, ' ').trim();
      if (sensed ? !/\d+°C/.test(temp) : temp.toLowerCase() !== 'temp not measured') wrong.push(`temperature card: ${temp}`);

      // The thermal chart without a reading says so instead of drawing a line at 0 °C.
      await chooseChartMetric(page, running, /Processing Speed \(FPS\)/, 'Thermal Profile (°C)');
      if (!sensed) {
        const said = running.getByText('Temperature is not measured on this machine: no sensor reported a reading.');
        if (!(await said.waitFor({ timeout: 5000 }).then(() => true, () => false))) wrong.push('the thermal chart does not say that nothing is measured');
        if ((await running.locator('.recharts-xAxis').count()) !== 0) wrong.push('the thermal chart draws a line');
      }
      if (!nvidia) {
        await chooseChartMetric(page, running, /Thermal Profile/, 'System Utilization (%)');
        const said = running.getByText(/the chart shows the CPU's load only\.$/);
        if (!(await said.waitFor({ timeout: 5000 }).then(() => true, () => false))) wrong.push('the utilization chart does not say the GPU is not measured');
      }
      assert.deepEqual(wrong, []);
      await running.getByRole('button', { name: 'Stop' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Stop' }).click();
      await page.getByTestId('queue-page').waitFor({ timeout: 30000 });
    } finally {
      await context.close();
    }
  });
});
