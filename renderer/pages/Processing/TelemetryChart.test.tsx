// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_STATS, type FpsHistoryPoint } from '../../domains/processing/telemetry/records';
import { tavroTheme } from '../../theme/theme';
import { TelemetryChart } from './TelemetryChart';

const chart = vi.hoisted(() => ({ props: undefined as undefined | { valueFormatter?: (value: number) => string; data?: unknown[] }, draws: 0 }));
vi.mock('@mantine/charts', () => ({
  LineChart: (props: { valueFormatter?: (value: number) => string; data?: unknown[] }) => {
    chart.props = props;
    chart.draws += 1;
    return null;
  },
}));

afterEach(() => vi.useRealTimers());

const at = (timestamp: number, fps: number): FpsHistoryPoint => ({ timestamp, fps, temp: 0, cpuUsage: 40, gpuUsage: 0, gpuMem: 0 });
const view = (history: FpsHistoryPoint[], stats = EMPTY_STATS) => (
  <MantineProvider theme={tavroTheme}>
    <TelemetryChart history={history} metric="system" onMetric={() => undefined} stats={stats} />
  </MantineProvider>
);

describe('telemetry chart', () => {
  it('its tooltip shows a reading with at most one decimal', () => {
    const reading = { timestamp: 1, fps: 3.8809831824062098, temp: 61.25, cpuUsage: 40, gpuUsage: 99.96, gpuMem: 12 };
    render(
      <MantineProvider theme={tavroTheme}>
        <TelemetryChart history={[reading]} metric="fps" onMetric={() => undefined} />
      </MantineProvider>,
    );
    const format = chart.props?.valueFormatter;
    expect([3.8809831824062098, 61.25, 40, 99.96, Number.NaN].map((value) => format?.(value))).toEqual(['3.9', '61.3', '40', '100', '—']);
  });

  it('draws its lines again when a shown reading changes, not when a reading repeats the last one', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2026, 0, 1, 12, 0, 0, 100));
    const first = [at(1, 25)];
    const page = render(view(first));
    const drawn = chart.draws;
    // The same readings a quarter second later, in the same second of the time axis.
    vi.setSystemTime(Date.UTC(2026, 0, 1, 12, 0, 0, 350));
    page.rerender(view([...first, at(2, 25)]));
    expect(chart.draws).toBe(drawn);
    vi.setSystemTime(Date.UTC(2026, 0, 1, 12, 0, 0, 600));
    page.rerender(view([...first, at(2, 25), at(3, 26)]));
    expect(chart.draws).toBe(drawn + 1);
    expect(chart.props?.data).toHaveLength(1);
  });

  it('the note on the missing GPU goes once the statistics hold a GPU reading', () => {
    const history = [at(1, 25)];
    const page = render(view(history));
    expect(screen.getByTestId('chart-note')).toHaveTextContent("the chart shows the CPU's load only");
    page.rerender(view(history, { ...EMPTY_STATS, gpu: { usage: 35, temperature: 0, memory: { used: 0, total: 0 } } }));
    expect(screen.queryByTestId('chart-note')).toBeNull();
  });
});
