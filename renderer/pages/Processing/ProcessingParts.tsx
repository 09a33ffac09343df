/** Small pieces of the processing page: metric card and the local or cloud mode badge. */

import { memo } from 'react';
import { Badge, Paper, Text } from '@mantine/core';
import { trendRange } from '../../domains/processing/telemetry/processingView';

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

/** A card drawn again only when one of its figures changes; the page around it draws with every progress event. */
export const MetricCard = memo(function MetricCard(props: {
  label: string;
  value: number | string | null;
  decimals?: number;
  suffix?: string;
  trend?: number[];
  /** Shown in place of the value when the figure is not measured on this machine. */
  missing?: string | null;
  /** A small line under the value. */
  caption?: string | null;
}) {
  const { label, value, decimals = 0, suffix = '', trend = [], missing, caption } = props;
  let text: string;
  if (value === null || value === undefined || (typeof value === 'number' && !Number.isFinite(value))) text = '--';
  else if (typeof value === 'string') text = value;
  else if (suffix === '%' || suffix === '°C') text = `${Math.round(value)}${suffix}`;
  else text = `${value.toFixed(decimals)}${suffix}`;
  return (
    <Paper withBorder p="sm" radius="md" pos="relative" style={{ overflow: 'hidden' }} data-testid={`metric-${label}`}>
      {!missing && <TrendLine values={trend} />}
      <Text size="xs" c="dimmed" tt="uppercase">
        {label}
      </Text>
      {missing ? (
        <Text size="sm" fw={600} c="dimmed" mt={4} data-testid="metric-missing">
          {missing}
        </Text>
      ) : (
        <Text size="xl" fw={700}>
          {text}
        </Text>
      )}
      {caption && (
        <Text size="xs" c="dimmed">
          {caption}
        </Text>
      )}
    </Paper>
  );
});

export function ModeBadge({ isCloud, gpuType }: { isCloud: boolean; gpuType: string }) {
  return <Badge variant="light">{isCloud ? `Cloud · ${gpuType.toUpperCase()}` : 'Local'}</Badge>;
}
