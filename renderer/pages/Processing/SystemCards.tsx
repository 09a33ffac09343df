/**
 * The processing page's load and temperature cards. They show what the statistics monitor
 * measures and say what it does not: without a measured GPU the load card shows the CPU's load
 * and names the GPU's absence, and a machine without temperature sensors shows no "0 °C".
 */

import { useMemo } from 'react';
import type { FpsHistoryPoint, SystemStats } from '../../domains/processing/telemetry/records';
import { effectiveGpuLoadPercentForTelemetry, shouldLabelCpuLoadInsteadOfGpu } from '../../domains/processing/telemetry/records';
import { gpuNotMeasured, temperatureMeasured } from '../../domains/processing/telemetry/measuredFigures';
import { useDetectedGpu } from '../../domains/gpu/hardwareDetection';
import { MetricCard } from './ProcessingParts';

export function SystemCards(props: { stats: SystemStats; history: FpsHistoryPoint[]; isCloud: boolean; engine: string }) {
  const { stats, history, isCloud, engine } = props;
  const gpuMissing = gpuNotMeasured(useDetectedGpu(), stats, history, isCloud);
  const trends = useMemo(
    () => ({
      cpu: history.map((p) => p.cpuUsage),
      gpu: history.map((p) => p.gpuUsage),
      temp: history.map((p) => p.temp).filter((t) => t > 0),
    }),
    [history],
  );
  const temperature = stats.gpu.temperature > 0 ? stats.gpu.temperature : stats.cpu.temperature;
  const temperatureShown = isCloud || temperatureMeasured(temperature, history);
  let load;
  if (gpuMissing) {
    load = <MetricCard label="CPU" value={stats.cpu.usage} suffix="%" trend={trends.cpu} caption={gpuMissing} />;
  } else {
    const value = effectiveGpuLoadPercentForTelemetry(stats.gpu.usage, stats.cpu.usage, isCloud, engine);
    const label = stats.gpu.usage > 0 ? 'GPU' : shouldLabelCpuLoadInsteadOfGpu(stats.gpu.usage, isCloud, engine) ? 'CPU' : 'GPU';
    load = <MetricCard label={label} value={value} suffix="%" trend={trends.gpu} />;
  }
  return (
    <>
      {load}
      <MetricCard
        label="Temp"
        value={temperature}
        suffix="°C"
        trend={trends.temp}
        missing={temperatureShown ? null : 'Not measured'}
      />
    </>
  );
}
