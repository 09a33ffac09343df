import { describe, expect, it } from 'vitest';
import { formatElapsed, formatEta, getStageName, getStatusMessage, EMPTY_STATS, buildHistoryPoint } from './records';
import { formatSegmentDuration, layoutExecutionStrip, stageRows, trendRange, formatFps, chartHistory } from './processingView';

describe('time texts', () => {
  it.each([
    [3725, '1h 2m 5s'],
    [59.9, '59s'],
    [125, '2m 5s'],
    [0, '0s'],
    [null, 'Calculating ETA...'],
  ])('formatEta(%j) = %j', (seconds, text) => {
    expect(formatEta(seconds)).toBe(text);
  });

  it.each([
    [3725, '01:02:05'],
    [65, '01:05'],
    [0, '00:00'],
  ])('formatElapsed(%j) = %j', (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });

  it.each([
    [850, '850ms'],
    [4200, '4.2s'],
    [125_000, '2m 5s'],
    [180_000, '3m'],
  ])('segment duration %d ms is %j', (ms, text) => {
    expect(formatSegmentDuration(ms)).toBe(text);
  });

  it.each([
    [0.45, '0.45'],
    [12.345, '12.3'],
    [0, '0.0'],
  ])('FPS %d shows as %j', (fps, text) => {
    expect(formatFps(fps)).toBe(text);
  });
});

describe('stage names and status messages', () => {
  it('names the cloud provisioning stage after the GPU', () => {
    expect(getStageName('provisioning', true, 'h100')).toBe('H100 spin-up');
    expect(getStageName('provisioning', false, 'h100')).toBe('Initializing');
    expect(getStageName('building', false)).toBe('Model build');
    expect(getStageName('building', true)).toBe('Engine build');
  });

  it('writes the frame line of a local run', () => {
    const stats = { ...EMPTY_STATS, fps: 12.34 };
    expect(getStatusMessage('processing', false, stats, 1200, 2400)).toBe('Processing frame 1,200 of 2,400 at 12.3 FPS');
    expect(getStatusMessage('processing', false, stats, 0, 0)).toBe('Processing at 12.3 FPS');
    expect(getStatusMessage('processing', false, EMPTY_STATS, 0, 0)).toBe('Processing frames...');
    expect(getStatusMessage('provisioning', true, EMPTY_STATS, 0, 0, 'a100_40')).toBe('Spinning up A100_40 container on Modal...');
  });

  it('a history point takes the other temperature when its own reads 0 and clamps nothing itself', () => {
    const stats = { ...EMPTY_STATS, cpu: { usage: 40, temperature: 55, cores: 8 }, gpu: { usage: 0, temperature: 0, memory: { used: 2, total: 8 } } };
    const point = buildHistoryPoint(10, stats, { engine: 'rife-trt' } as never);
    expect(point).toMatchObject({ fps: 10, temp: 55, gpuMem: 25 });
    expect(chartHistory([{ ...point, cpuUsage: 140, gpuUsage: Number.NaN }])[0]).toMatchObject({ cpuUsage: 100, gpuUsage: 0 });
  });
});

describe('stage timeline', () => {
  const history = [{ stage: 'initializing' as const, label: 'Initializing', startTime: 0, endTime: 850 }, { stage: 'processing' as const, label: 'Processing', startTime: 850, endTime: null }];

  it('a local run without a graph stage shows four rows; a graph entry adds the fifth', () => {
    const rows = stageRows({ stage: 'processing', isCloud: false, fps: 9.5, gpuType: 'l40s', stageHistory: history, now: 5850 });
    expect(rows.map((row) => [row.title, row.state])).toEqual([
      ['Initializing Engine', 'done'],
      ['Building Models', 'done'],
      ['Processing Frames', 'active'],
      ['Finalizing', 'waiting'],
    ]);
    expect(rows[2]).toMatchObject({ description: 'Processing at 9.5 FPS', detail: 'Running 00:05' });
    expect(rows[0]!.detail).toBe('Done in 00:00');
    expect(rows[1]!.detail).toBe('Completed');
    const withGraph = stageRows({
      stage: 'processing',
      isCloud: false,
      fps: 0,
      gpuType: 'l40s',
      stageHistory: [...history, { stage: 'graphing', label: 'Graph build', startTime: 1, endTime: 2 }],
    });
    expect(withGraph.map((row) => row.title)).toContain('Building Graph');
  });

  it('the cloud provisioning row names the GPU', () => {
    const rows = stageRows({ stage: 'uploading', isCloud: true, fps: 0, gpuType: 'h100', stageHistory: [] });
    expect(rows[2]!.title).toBe('Spinning Up H100 GPU');
    expect(rows[1]).toMatchObject({ state: 'active', description: 'Sending video to cloud servers...' });
  });
});

describe('execution strip', () => {
  it('writes the closed entry duration and keeps growing the open one', () => {
    const entries = [
      { stage: 'initializing' as const, label: 'Initializing', startTime: 1000, endTime: 1850 },
      { stage: 'processing' as const, label: 'Processing', startTime: 1850, endTime: null },
    ];
    const layout = layoutExecutionStrip(entries, 40, 11_850)!;
    expect(formatSegmentDuration(layout.segments[0]!.duration)).toBe('850ms');
    expect(layout.segments[1]!.duration).toBe(10_000);
    expect(layout.finished).toBe(false);
    const frozen = layoutExecutionStrip(entries, 100, 99_999)!;
    expect(frozen.segments[1]!.duration).toBe(0);
    expect(frozen.endTime).toBe(1850);
    // Frozen where the progress reached 100: the open stage keeps the time it ran until then.
    const complete = layoutExecutionStrip(entries, 100, 99_999, 9_850)!;
    expect(complete.segments[1]!.duration).toBe(8_000);
    expect(complete.endTime).toBe(9_850);
    expect(layoutExecutionStrip(entries, 100, 5_000, 9_850)!.endTime).toBe(5_000);
    expect(layoutExecutionStrip([], 0)).toBeNull();
  });

  it.each([
    [[1, 2], [0.88, 2.12]],
    [[5, 5], [4, 6]],
    [[200, 200], [190, 210]],
    [[3], null],
  ])('trend range of %j', (values, range) => {
    const result = trendRange(values);
    if (range === null) expect(result).toBeNull();
    else {
      expect(result![0]).toBeCloseTo(range[0]!, 6);
      expect(result![1]).toBeCloseTo(range[1]!, 6);
    }
  });
});
