/** The processing page's telemetry chart over a streaming window, with its metric menu. */

import { memo, useEffect, useRef, useState } from 'react';
import { LineChart } from '@mantine/charts';
import { Group, Menu, Paper, Text, UnstyledButton } from '@mantine/core';
import { IconChevronDown, IconCpu, IconFlame, IconGauge } from '@tabler/icons-react';
import { EMPTY_STATS, type ActiveMetric, type FpsHistoryPoint, type SystemStats } from '../../domains/processing/telemetry/records';
import { gpuNotMeasured, gpuReadingIn, temperatureMeasured } from '../../domains/processing/telemetry/measuredFigures';
import { useDetectedGpu } from '../../domains/gpu/hardwareDetection';

export const METRICS: Record<ActiveMetric, { text: string; icon: typeof IconGauge }> = {
  fps: { text: 'Processing Speed (FPS)', icon: IconGauge },
  temp: { text: 'Thermal Profile (°C)', icon: IconFlame },
  system: { text: 'System Utilization (%)', icon: IconCpu },
};

export const CHART_WINDOW_POINTS = 30;
export const CHART_STEP_MS = 1000;

interface ChartPoint extends FpsHistoryPoint {
  time: string;
}

/** A reading as the tooltip shows it: at most one decimal ("3.9", "42"). */
export const telemetryValueText = (value: number) => (Number.isFinite(value) ? String(Math.round(value * 10) / 10) : '—');

const CLOCK = new Intl.DateTimeFormat([], { hour12: false, hour: '2-digit', minute: '2-digit', second: '2-digit' });
const clock = (ms: number) => CLOCK.format(ms);

/** What the chart shows of a point: its second on the time axis and its readings. */
const SHOWN = ['time', 'fps', 'temp', 'cpuUsage', 'gpuUsage', 'gpuMem'] as const;

/**
 * Adds a point to the window: a point of the same second as the last one takes its place, so
 * that every label of the time axis is a second of its own.
 */
export function addToWindow(current: ChartPoint[], point: ChartPoint, size = CHART_WINDOW_POINTS): ChartPoint[] {
  const last = current[current.length - 1];
  // The same second with the same readings draws the same chart: the window stays as it is.
  if (last && SHOWN.every((key) => last[key] === point[key])) return current;
  const kept = last && last.time === point.time ? current.slice(0, -1) : current;
  return [...kept, point].slice(-size);
}

/** A sliding window of 30 points, one a second, each the latest telemetry reading. */
function useStreamingWindow(history: FpsHistoryPoint[]): ChartPoint[] {
  const latest = history[history.length - 1];
  const latestRef = useRef(latest);
  latestRef.current = latest;
  const [window, setWindow] = useState<ChartPoint[]>([]);
  useEffect(() => {
    const step = () => {
      const point = latestRef.current ?? { timestamp: Date.now(), fps: 0, temp: 0, cpuUsage: 0, gpuUsage: 0, gpuMem: 0 };
      const now = Date.now();
      setWindow((current) => addToWindow(current, { ...point, timestamp: now, time: clock(now) }));
    };
    step();
    const timer = setInterval(step, CHART_STEP_MS);
    return () => clearInterval(timer);
  }, [latest?.timestamp]);
  return window;
}

const LEGEND_PROPS = { verticalAlign: 'top', align: 'right' } as const;
const PERCENT_AXIS = { domain: [0, 100] };
const STILL_LINES = { isAnimationActive: false };

function seriesOf(metric: ActiveMetric, cpuOnly: boolean) {
  if (metric === 'fps') return [{ name: 'fps', color: 'violet.6' }];
  if (metric === 'temp') return [{ name: 'temp', color: 'orange.6' }];
  if (cpuOnly) return [{ name: 'cpuUsage', color: 'violet.6' }];
  return [
    { name: 'gpuUsage', color: 'cyan.6' },
    { name: 'cpuUsage', color: 'violet.6' },
    { name: 'gpuMem', color: 'yellow.6' },
  ];
}

/**
 * The chart's lines. The page around it draws again with every progress event and preview frame,
 * while the window of points moves once a second: the chart draws only when its window, its
 * metric or its series change.
 */
const TelemetryLines = memo(function TelemetryLines({ data, metric, cpuOnly }: { data: ChartPoint[]; metric: ActiveMetric; cpuOnly: boolean }) {
  return (
    <LineChart
      h={200}
      mt="sm"
      data={data}
      dataKey="time"
      series={seriesOf(metric, cpuOnly)}
      curveType="linear"
      withDots={false}
      gridAxis="x"
      withLegend={metric === 'system'}
      legendProps={LEGEND_PROPS}
      yAxisProps={metric === 'system' ? PERCENT_AXIS : undefined}
      lineProps={STILL_LINES}
      valueFormatter={telemetryValueText}
    />
  );
});

/** The chart's title with the menu of metrics; the chart's readings change many times a second, the metric seldom. */
const MetricMenu = memo(function MetricMenu({ metric, onMetric }: { metric: ActiveMetric; onMetric: (metric: ActiveMetric) => void }) {
  const Icon = METRICS[metric].icon;
  return (
    <Menu position="bottom-start">
      <Menu.Target>
        <UnstyledButton>
          <Group gap={6}>
            <Icon size={16} />
            <Text size="sm" fw={600}>
              {METRICS[metric].text}
            </Text>
            <IconChevronDown size={14} />
          </Group>
        </UnstyledButton>
      </Menu.Target>
      <Menu.Dropdown>
        {(Object.keys(METRICS) as ActiveMetric[]).map((item) => {
          const ItemIcon = METRICS[item].icon;
          return (
            <Menu.Item key={item} leftSection={<ItemIcon size={14} />} onClick={() => onMetric(item)}>
              {METRICS[item].text}
            </Menu.Item>
          );
        })}
      </Menu.Dropdown>
    </Menu>
  );
});

interface ChartProps {
  history: FpsHistoryPoint[];
  metric: ActiveMetric;
  onMetric: (metric: ActiveMetric) => void;
  stats?: SystemStats;
  isCloud?: boolean;
}

/** Of the statistics, which change with every progress event, the chart reads only whether the GPU gave a reading. */
const sameChart = (a: ChartProps, b: ChartProps) =>
  a.history === b.history &&
  a.metric === b.metric &&
  a.onMetric === b.onMetric &&
  a.isCloud === b.isCloud &&
  gpuReadingIn(a.stats ?? EMPTY_STATS) === gpuReadingIn(b.stats ?? EMPTY_STATS);

export const TelemetryChart = memo(function TelemetryChart(props: ChartProps) {
  const data = useStreamingWindow(props.history);
  const stats = props.stats ?? EMPTY_STATS;
  const isCloud = props.isCloud ?? false;
  const gpuMissing = gpuNotMeasured(useDetectedGpu(), stats, props.history, isCloud);
  const temperatureMissing = props.metric === 'temp' && !isCloud && !temperatureMeasured(0, props.history);
  return (
    <Paper withBorder p="sm" radius="md">
      <MetricMenu metric={props.metric} onMetric={props.onMetric} />
      {props.metric === 'system' && gpuMissing && (
        <Text size="xs" c="dimmed" mt={4} data-testid="chart-note">
          {gpuMissing}: the chart shows the CPU's load only.
        </Text>
      )}
      {temperatureMissing ? (
        <Text size="sm" c="dimmed" h={200} mt="sm" data-testid="chart-note">
          Temperature is not measured on this machine: no sensor reported a reading.
        </Text>
      ) : (
        <TelemetryLines data={data} metric={props.metric} cpuOnly={Boolean(gpuMissing)} />
      )}
    </Paper>
  );
}, sameChart);
