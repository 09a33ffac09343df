import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueueItem } from '../queue/types';
import type { ProcessingStage, SystemStats } from './records';

vi.setConfig({ testTimeout: 30_000 });

async function setup(item: Partial<QueueItem> | null = null) {
  vi.resetModules();
  const [{ LogParser, normalizeStatsPayload }, progress, queue, records] = await Promise.all([
    import('./logParser'),
    import('./progressStore'),
    import('../queue/queueStore'),
    import('./records'),
  ]);
  const stages: ProcessingStage[] = [];
  const state = { frame: 0, total: 0, fps: [] as number[], stats: [] as Record<string, unknown>[], jobs: [] as string[] };
  const target = {
    pushStats: (patch: Record<string, unknown>) => {
      state.stats.push(patch);
      if (typeof patch.progress === 'number') target.latestProgressRef.current = Math.max(target.latestProgressRef.current, patch.progress);
    },
    pushStage: (stage: ProcessingStage) => stages.push(stage),
    pushFps: (fps: number) => state.fps.push(fps),
    setCurrentFrame: (frame: number) => (state.frame = frame),
    setTotalFrames: (total: number) => (state.total = total),
    setActiveCloudJobId: (id: string) => state.jobs.push(id),
    statsRef: { current: { ...records.EMPTY_STATS } as SystemStats },
    currentItemRef: { current: item as QueueItem | null },
    latestProgressRef: { current: 0 },
    lastEtaUpdateRef: { current: 0 },
    latestFpsRef: { current: 0 },
  };
  const parser = new LogParser(target as never);
  return { parser, stages, state, progress, queue, normalizeStatsPayload, target };
}

beforeEach(() => window.localStorage.clear());

describe('log lines', () => {
  it('a JSON progress object sets progress, counters, FPS and the processing stage; a lower frame keeps the progress and the counter', async () => {
    const { parser, stages, state, progress } = await setup();
    parser.handlePayload('[VSPipe] {"type":"progress","frame":50,"total":200,"fps":12.5}');
    expect(progress.getProgressState()).toMatchObject({ progress: 25, currentFrame: 50, totalFrames: 200, fpsText: '12.5 fps', fpsValue: 12.5 });
    expect(stages).toEqual(['processing']);
    expect(state.fps).toEqual([12.5]);
    parser.handlePayload('{"type":"progress","frame":40,"total":200}');
    expect(progress.getProgressState().progress).toBe(25);
    expect(progress.getProgressState().currentFrame).toBe(50);
  });

  it('once every frame is with the encoder, and while a stop is under way, the speed shown holds', async () => {
    const { parser, stages, state, progress } = await setup({ id: 'a' });
    parser.handlePayload('[VSPipe] {"type":"progress","frame":75,"total":75,"fps":20}');
    parser.handlePayload('[tavro] Every frame is with the encoder; encoding the final output');
    expect(stages).toEqual(['processing', 'finalizing']);
    parser.handlePayload('[FFmpeg] frame=   60 fps=0.3 q=28.0 size=1kB time=00:00:02 speed=0.1x');
    expect(state.fps).toEqual([20]);
    expect(progress.getProgressState().fpsValue).toBe(20);

    const stopped = await setup({ id: 'b' });
    const { markStopping } = await import('../queue/stopMarks');
    stopped.parser.handlePayload('[VSPipe] {"type":"progress","frame":40,"total":75,"fps":20}');
    markStopping('b', 'stopping');
    stopped.parser.handlePayload('[FFmpeg] frame=   41 fps=3.5 q=28.0 size=1kB time=00:00:02 speed=0.1x');
    stopped.parser.handleStats({ fps: 2 });
    expect(stopped.state.fps).toEqual([20]);
  });

  it('reads every JSON line of a batched payload, the newest last', async () => {
    const { parser, progress } = await setup();
    parser.handlePayload(
      '[VSPipe] {"type":"progress","frame":10,"total":100,"fps":5}\n[VSPipe] {"type":"progress","frame":30,"total":100,"fps":6,"eta":12}\n[FFmpeg] frame=  29 q=20.0',
    );
    expect(progress.getProgressState()).toMatchObject({ progress: 30, fpsValue: 6, etaText: '12s' });
  });

  it.each([
    { line: '[FFmpeg] frame=  120 fps= 23.4 q=28.0 size=1kB time=00:00:05 speed=1x', fps: 23.4, frame: 120 },
    { line: '[VSPipe] Output 12 frames | 7.5 fps |', fps: 7.5, frame: undefined },
    { line: '[VSPipe] Frame 45/90', fps: undefined, frame: 45, total: 90, progress: 50 },
  ])('text form: $line', async ({ line, fps, frame, total, progress: percent }) => {
    const { parser, progress, stages } = await setup();
    parser.handlePayload(line);
    const state = progress.getProgressState();
    if (fps !== undefined) expect(state.fpsValue).toBe(fps);
    if (frame !== undefined) expect(state.currentFrame).toBe(frame);
    if (total !== undefined) expect(state.totalFrames).toBe(total);
    if (percent !== undefined) expect(state.progress).toBe(percent);
    expect(stages).toEqual(['processing']);
  });

  it.each([
    ['[DEBUG] Output file should be at: "/out/clip out.mp4"', '/out/clip out.mp4'],
    ['[tavro] Output path was: /out/b.mkv', '/out/b.mkv'],
  ])('output path from %j', async (line, path) => {
    const { parser, progress } = await setup();
    parser.handlePayload(`[FFmpeg] done\n${line}`);
    expect(progress.getProgressState().lastOutputPath).toBe(path);
  });

  it('an ETA text sets the ETA', async () => {
    const { parser, progress, target } = await setup();
    parser.handlePayload('[VSPipe] ETA: 125');
    expect(progress.getProgressState().etaText).toBe('2m 5s');
    expect(target.lastEtaUpdateRef.current).toBeGreaterThan(0);
  });

  it.each([
    ['[VSPipe] [model] cascading 2 passes', ['graphing']],
    ['[VSPipe] [model] cascading 1 pass', []],
    ['[VSPipe] [model][graph] building nodes', ['graphing']],
    ['[VSPipe] {"type":"progress","status":"building"}', ['building']],
  ])('stage hint %j', async (line, stages) => {
    const { parser, stages: seen } = await setup();
    parser.handlePayload(line);
    expect(seen).toEqual(stages);
  });

  it('a stage is not taken back; a new item starts the gate again', async () => {
    const { parser, stages } = await setup();
    parser.handlePayload('{"type":"progress","frame":5,"total":10}');
    parser.handlePayload('{"type":"progress","status":"building"}');
    expect(stages).toEqual(['processing']);
    parser.resetStage();
    parser.handlePayload('{"type":"progress","status":"building"}');
    expect(stages).toEqual(['processing', 'building']);
  });

  it('job and completion objects', async () => {
    const { parser, state, progress, queue } = await setup();
    parser.handlePayload('{"type":"job","jobId":"j-1"}');
    expect(queue.getQueueState().currentJobId).toBe('j-1');
    expect(state.jobs).toEqual(['j-1']);
    parser.handlePayload('{"type":"completion","outputPath":"/out/x.mp4","jobId":"j-1"}');
    expect(progress.getProgressState().lastOutputPath).toBe('/out/x.mp4');
  });

  it('maps the counters of a resumed item onto the whole item', async () => {
    const { parser, progress } = await setup({ resumeFrame: 1000, resumeTotalFrames: 3000 });
    parser.handlePayload('{"type":"progress","frame":120,"total":2000}');
    expect(progress.getProgressState()).toMatchObject({ currentFrame: 1120, totalFrames: 3000 });
  });

  it('ignores empty and non-text payloads', async () => {
    const { parser, stages, progress } = await setup();
    parser.handlePayload('\r\n  ');
    parser.handlePayload(42);
    expect(stages).toEqual([]);
    expect(progress.getProgressState().progress).toBe(0);
  });
});

describe('statistics payloads', () => {
  it('normalises the back end record and its flat aliases', async () => {
    const { normalizeStatsPayload } = await setup();
    expect(normalizeStatsPayload({ cpu: { usage: 12, temperature: 50, cores: 8 }, gpu: { usage: 87, memory_used: 4096, memory_total: 8192 } })).toEqual({
      cpu: { usage: 12, temperature: 50, cores: 8 },
      gpu: { usage: 87, memory: { used: 4096, total: 8192 } },
    });
    expect(normalizeStatsPayload({ cpu_usage: '40', gpuTemperature: 70, fps: 3 })).toEqual({
      cpu_usage: '40',
      gpuTemperature: 70,
      fps: 3,
      cpu: { usage: 40 },
      gpu: { temperature: 70, memory: {} },
    });
    expect(normalizeStatsPayload('x')).toEqual({});
  });

  it('frame and total of a stats payload give progress and the processing stage; a null ETA is dropped below 100 %', async () => {
    const { parser, state, stages, progress } = await setup();
    parser.handleStats({ frame: 30, total: 60, fps: 4, eta: null, cpu: { usage: 5 } });
    expect(progress.getProgressState()).toMatchObject({ currentFrame: 30, totalFrames: 60, progress: 50, fpsText: '4.0 fps' });
    expect(stages).toEqual(['processing']);
    const last = state.stats[state.stats.length - 1]!;
    expect(last).not.toHaveProperty('eta');
    expect(last).toMatchObject({ cpu: { usage: 5 } });
  });
});

describe('estimated time left', () => {
  it("a resumed run's ETA counts only the frames it has left", async () => {
    const { parser, progress } = await setup({ id: 'r', type: 'upscaling', resumeFrame: 49, resumeKeptFrames: 49, resumeTotalFrames: 75 });
    const { remainingSeconds } = await import('./statsTickers');
    // The total the frame probe puts in place for a resumed item.
    progress.updateProgressState({ totalFrames: 75 });
    parser.handlePayload('[FFmpeg] frame=   13 fps=6.5 q=28.0 size=1kB time=00:00:00.52 speed=1x');
    const { currentFrame, totalFrames } = progress.getProgressState();
    expect([currentFrame, totalFrames]).toEqual([62, 75]);
    // Nothing told the percent: the 13 frames left at 6.5 fps, not the item's 75.
    expect(remainingSeconds({ totalFrames, currentFrame, progress: 0, fps: 6.5 })).toBe(2);
  });

  it.each([
    { name: 'from the counter', inputs: { totalFrames: 200, currentFrame: 50, progress: 25, fps: 10 }, eta: 15 },
    { name: 'from the percent without a counter', inputs: { totalFrames: 200, currentFrame: 0, progress: 25, fps: 10 }, eta: 15 },
    { name: 'none without a speed', inputs: { totalFrames: 200, currentFrame: 50, progress: 25, fps: 0 }, eta: null },
    { name: 'none when done', inputs: { totalFrames: 200, currentFrame: 200, progress: 100, fps: 10 }, eta: null },
    { name: 'none with the counter at the total', inputs: { totalFrames: 200, currentFrame: 200, progress: 40, fps: 10 }, eta: null },
  ])('$name', async ({ inputs, eta }) => {
    const { remainingSeconds } = await import('./statsTickers');
    expect(remainingSeconds(inputs)).toBe(eta);
  });
});
