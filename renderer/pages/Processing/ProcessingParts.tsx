/** Pieces of the processing page: stage timeline, execution strip, metric card and telemetry chart. */

import { useEffect, useRef, useState } from 'react';
import { LineChart } from '@mantine/charts';
import { Badge, Box, Group, Loader, Menu, Paper, Stack, Text, UnstyledButton } from '@mantine/core';
import { IconCheck, IconChevronDown, IconCpu, IconFlame, IconGauge } from '@tabler/icons-react';
import type { ActiveMetric, FpsHistoryPoint, ProcessingStage, StageEntry } from '../../domains/processing/telemetry/records';
import { formatSegmentDuration, layoutExecutionStrip, stageRows, trendRange } from './processingView';

export function StageTimeline(props: {
  stage: ProcessingStage;
  isCloud: boolean;
  fps: number;
  gpuType: string;
  stageHistory: StageEntry[];
  size: 'sm' | 'md';
}) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const rows = stageRows({ ...props, now });
  return (
    <Group gap={props.size === 'sm' ? 'xs' : 'md'} align="flex-start" wrap="nowrap" data-testid="stage-timeline">
      {rows.map((row) => (
        <Stack key={row.stage} gap={2} style={{ flex: 1, minWidth: 0 }} data-state={row.state}>
          <Group gap={6} wrap="nowrap">
            {row.state === 'done' ? (
              <IconCheck size={14} color="var(--mantine-color-green-6)" />
            ) : row.state === 'active' && props.isCloud ? (
              <Loader size={12} />
            ) : (
              <Box w={10} h={10} style={{ borderRadius: 5, background: row.state === 'active' ? 'var(--mantine-color-violet-5)' : 'var(--mantine-color-gray-5)' }} />
            )}
            <Text size={props.size} fw={600} className={row.state === 'active' ? 'tavro-pulse' : undefined}>
              {row.title}
            </Text>
          </Group>
          <Text size="xs" c="dimmed">
            {row.description}
          </Text>
          {row.detail && (
            <Text size="xs" c="dimmed">
              {row.detail}
            </Text>
          )}
        </Stack>
      ))}
    </Group>
  );
}

const timeOfDay = (ms: number) => new Date(ms).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });

export function ExecutionStrip({ entries, progress }: { entries: StageEntry[]; progress: number }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (progress >= 100) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [progress]);
  const layout = layoutExecutionStrip(entries, progress, now);
  if (!layout) return null;
  return (
    <Box data-testid="execution-strip">
      <Group gap={2} wrap="nowrap" align="flex-end">
        {layout.segments.map((segment, index) => (
          <Stack key={`${segment.entry.stage}-${index}`} gap={2} style={{ flex: segment.weight, minWidth: 80 }}>
            <Text size="xs" c="dimmed">
              {timeOfDay(segment.start)} · {segment.entry.label}
            </Text>
            <Text size="xs" fw={600}>
              {formatSegmentDuration(segment.duration)}
            </Text>
            <Box
              h={6}
              style={{
                borderRadius: 3,
                background: segment.open ? 'var(--mantine-color-violet-5)' : 'var(--mantine-color-gray-6)',
                boxShadow: segment.open ? '0 0 8px var(--mantine-color-violet-4)' : undefined,
              }}
            />
          </Stack>
        ))}
        <Stack gap={2} style={{ minWidth: 80 }}>
          <Text size="xs" c="dimmed">
            {timeOfDay(layout.endTime)}
          </Text>
          <Group gap={4}>
            {layout.finished && <IconCheck size={12} />}
            <Text size="xs">Finished</Text>
          </Group>
        </Stack>
      </Group>
    </Box>
  );
}

function TrendLine({ values }: { values: number[] }) {
  const range = trendRange(values);
  if (!range) return null;
  const [min, max] = range;
  const points = values
    .filter((value) => Number.isFinite(value))
    .map((value, index, list) => `${(index / Math.max(list.length - 1, 1)) * 100},${100 - ((value - min) / (max - min)) * 100}`)
    .join(' ');
  return (
    <svg viewBox="0 0 100 100" preserveAspectRatio="none" style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', opacity: 0.25 }}>
      <polyline points={points} fill="none" stroke="currentColor" strokeWidth={2} vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

export function MetricCard(props: { label: string; value: number | string | null; decimals?: number; suffix?: string; trend?: number[] }) {
  const { label, value, decimals = 0, suffix = '', trend = [] } = props;
  let text: string;
  if (value === null || value === undefined || (typeof value === 'number' && !Number.isFinite(value))) text = '--';
  else if (typeof value === 'string') text = value;
  else if (suffix === '%' || suffix === '°C') text = `${Math.round(value)}${suffix}`;
  else text = `${value.toFixed(decimals)}${suffix}`;
  return (
    <Paper withBorder p="sm" radius="md" pos="relative" style={{ overflow: 'hidden' }} data-testid={`metric-${label}`}>
      <TrendLine values={trend} />
      <Text size="xs" c="dimmed" tt="uppercase">
        {label}
      </Text>
      <Text size="xl" fw={700}>
        {text}
      </Text>
    </Paper>
  );
}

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

const clock = (ms: number) => new Date(ms).toLocaleTimeString([], { hour12: false, hour: '2-digit', minute: '2-digit', second: '2-digit' });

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
      setWindow((current) => [...current, { ...point, timestamp: now, time: clock(now) }].slice(-CHART_WINDOW_POINTS));
    };
    step();
    const timer = setInterval(step, CHART_STEP_MS);
    return () => clearInterval(timer);
  }, [latest?.timestamp]);
  return window;
}

export function TelemetryChart(props: { history: FpsHistoryPoint[]; metric: ActiveMetric; onMetric: (metric: ActiveMetric) => void }) {
  const data = useStreamingWindow(props.history);
  const Icon = METRICS[props.metric].icon;
  const series =
    props.metric === 'fps'
      ? [{ name: 'fps', color: 'violet.6' }]
      : props.metric === 'temp'
        ? [{ name: 'temp', color: 'orange.6' }]
        : [
            { name: 'gpuUsage', color: 'cyan.6' },
            { name: 'cpuUsage', color: 'violet.6' },
            { name: 'gpuMem', color: 'yellow.6' },
          ];
  return (
    <Paper withBorder p="sm" radius="md">
      <Menu position="bottom-start">
        <Menu.Target>
          <UnstyledButton>
            <Group gap={6}>
              <Icon size={16} />
              <Text size="sm" fw={600}>
                {METRICS[props.metric].text}
              </Text>
              <IconChevronDown size={14} />
            </Group>
          </UnstyledButton>
        </Menu.Target>
        <Menu.Dropdown>
          {(Object.keys(METRICS) as ActiveMetric[]).map((metric) => {
            const ItemIcon = METRICS[metric].icon;
            return (
              <Menu.Item key={metric} leftSection={<ItemIcon size={14} />} onClick={() => props.onMetric(metric)}>
                {METRICS[metric].text}
              </Menu.Item>
            );
          })}
        </Menu.Dropdown>
      </Menu>
      <LineChart
        h={200}
        mt="sm"
        data={data}
        dataKey="time"
        series={series}
        curveType="linear"
        withDots={false}
        gridAxis="x"
        withLegend={props.metric === 'system'}
        legendProps={{ verticalAlign: 'top', align: 'right' }}
        yAxisProps={props.metric === 'system' ? { domain: [0, 100] } : undefined}
        lineProps={{ isAnimationActive: false }}
      />
    </Paper>
  );
}

export function ModeBadge({ isCloud, gpuType }: { isCloud: boolean; gpuType: string }) {
  return <Badge variant="light">{isCloud ? `Cloud · ${gpuType.toUpperCase()}` : 'Local'}</Badge>;
}
