/** The read and write rates of the running download over a window of 30 samples; loaded on demand. */

import { LineChart } from '@mantine/charts';
import type { ThroughputSample } from '../../domains/dependencies/installProgress';
import { THROUGHPUT_CHART_WINDOW } from './setupProgress';

const FLAT = [
  { sample: 0, read: 0, write: 0 },
  { sample: 1, read: 0, write: 0 },
];

export default function ThroughputChart({ samples, mirrored }: { samples: ThroughputSample[]; mirrored: boolean }) {
  const points = samples.length >= 2 ? samples.slice(-THROUGHPUT_CHART_WINDOW) : FLAT;
  return (
    <LineChart
      h={90}
      data={points}
      dataKey="sample"
      series={mirrored ? [{ name: 'read', color: 'blue.5' }] : [{ name: 'read', color: 'blue.5' }, { name: 'write', color: 'green.5' }]}
      withDots={false}
      withXAxis={false}
      withYAxis={false}
      gridAxis="none"
      curveType="monotone"
      withTooltip={false}
      lineProps={{ isAnimationActive: true, animationDuration: 1000 }}
    />
  );
}
