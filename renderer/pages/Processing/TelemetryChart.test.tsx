// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { tavroTheme } from '../../theme/theme';
import { TelemetryChart } from './TelemetryChart';

const chart = vi.hoisted(() => ({ props: undefined as undefined | { valueFormatter?: (value: number) => string } }));
vi.mock('@mantine/charts', () => ({
  LineChart: (props: { valueFormatter?: (value: number) => string }) => {
    chart.props = props;
    return null;
  },
}));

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
});
