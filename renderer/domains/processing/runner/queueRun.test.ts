import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RESUME_FIELD_NAMES as RESUME_KEYS, type QueueItem } from '../queue/types';
import { queueItem } from '../../../test/queueItems';
import { installFakeBackend, settle, type Handler } from './testing/fakeBackend';

// Each test loads fresh modules; a busy machine needs more than the default time for that.
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => vi.useRealTimers());

async function load() {
  vi.resetModules();
  const [run, store, terminal, manifest, controllerModule] = await Promise.all([
    import('./queueRun'),
    import('../queue/queueStore'),
    import('../../terminal/terminalStore'),
    import('../queue/chunkManifest'),
    import('../queue/runController'),
  ]);
  return { ...run, store, terminal, manifest, controllerModule };
}

const item = (id: string, extra: Partial<QueueItem> = {}): QueueItem =>
  queueItem({
    id,
    type: 'upscaling',
    outputFileName: `${id}.mp4`,
    engine: 'esrgan-ncnn',
    model: 'realesr-animevideov3',
    scale: '2x',
    dimensions: '64x48',
    ...extra,
  });

/** A job command that writes its output file into the fake file table. */
const writesOutput =
  (files: Map<string, number>): Handler =>
  ({ request }) => {
    const r = request as Record<string, string>;
    files.set(`${r.output_dir}/${r.file_out ?? r.output_filename}`, 1024);
    return 'Upscaling complete';
  };

const controller = () => ({ isProcessing: false, lifecycle: 'idle' as const });

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

describe('queue run', () => {
  it('runs pending items in order through run_upscaling and completes them', async () => {
    const backend = installFakeBackend();
    backend.table.run_upscaling = writesOutput(backend.files);
    const { startQueueRun, store, manifest } = await load();
    store.updateQueueState({ items: [item('a'), item('b', { status: 'completed', progress: 100 }), item('c')] });
    await startQueueRun(controller());

    expect(store.getQueueState().items.map((i) => [i.id, i.status, i.progress])).toEqual([
      ['a', 'completed', 100],
      ['b', 'completed', 100],
      ['c', 'completed', 100],
    ]);
    const requests = backend.commandCalls('run_upscaling').map((args) => args.request as Record<string, unknown>);
    expect(requests.map((r) => r.input_file)).toEqual(['/in/a.mp4', '/in/c.mp4']);
    expect(requests[0]).toMatchObject({
      output_dir: '/out',
      dimensions: [64, 48],
      scale: 2,
      engine: 'esrgan-ncnn',
      model: 'realesr-animevideov3',
      custom_model: 'realesr-animevideov3',
      extension: '.mp4',
      file_out: 'a.mp4',
      experimental_spandrel_direct: false,
      audio_mode: 'copy',
      resource_limits: { cpu_priority: 'normal', vram_limit_pct: 0, ram_limit_mb: 0 },
    });
    expect(manifest.chunkManifestStore.get().entries['a:final']).toMatchObject({ status: 'verified', fileSizeBytes: 1024 });
  });

  it.each([
    // The dispatcher reports the failure once; the processor once more unless VSPipe's exit text says it all.
    { failure: 'Pipeline failed: FFmpeg failed', errorLines: 2 },
    { failure: 'VSPipe failed with exit code 3', errorLines: 1 },
    { failure: 'Command run_upscaling not found', errorLines: 2 },
  ])('a rejected job fails the item and the run goes on ($failure)', async ({ failure, errorLines }) => {
    const backend = installFakeBackend();
    let first = true;
    backend.table.run_upscaling = (args) => {
      if (first) {
        first = false;
        throw failure;
      }
      return writesOutput(backend.files)(args);
    };
    const { startQueueRun, store, terminal } = await load();
    store.updateQueueState({ items: [item('a'), item('b')] });
    await startQueueRun(controller());
    expect(store.getQueueState().items.map((i) => i.status)).toEqual(['failed', 'completed']);
    const logs = terminal.getTerminalLogs();
    expect(logs.filter((line) => line === `[QueueProcessor] Error processing item a: ${failure}`)).toHaveLength(1);
    expect(logs.filter((line) => line === `[tavro] Error: ${failure}`)).toHaveLength(errorLines);
  });

  it('a job that answers without writing its output is failed, not completed', async () => {
    const backend = installFakeBackend({ run_upscaling: () => 'Upscaling complete' });
    const { startQueueRun, store, manifest } = await load();
    store.updateQueueState({ items: [item('a')] });
    await startQueueRun(controller());
    expect(store.getQueueState().items[0]).toMatchObject({ status: 'failed' });
    expect(manifest.chunkManifestStore.get().entries['a:final']).toMatchObject({ status: 'failed', error: 'Expected output file not found' });
    expect(backend.commandCalls('run_upscaling')).toHaveLength(1);
  });

  it('a pipeline resumed to its end keeps no resume data, so a copy of it runs every step again', async () => {
    const backend = installFakeBackend();
    backend.table.run_upscaling = writesOutput(backend.files);
    const { startQueueRun, store } = await load();
    // Stopped in its only step earlier: the step started, and the stop wrote its checkpoint.
    const stopped = item('p', {
      type: undefined,
      isPipeline: true,
      outputFileName: 'p.mp4',
      currentStepIndex: 0,
      resumeFrame: 40,
      resumeTotalFrames: 75,
      resumeProgressPercent: 53,
      resumeSeconds: 1.6,
      resumeBaseSeconds: 0,
      resumeOriginalInputVideo: '/in/p.mp4',
      resumeFinalOutputPath: '/out/p.mp4',
      resumePartialPath: '/out/p.partial.mp4',
      pipelineSteps: [{ id: 'up', type: 'upscaling', engine: 'esrgan-ncnn', model: 'm', scale: '2x', status: 'failed', outputFile: '/out/p.mp4' }],
    });
    store.updateQueueState({ items: [stopped] });
    await startQueueRun(controller());
    const done = store.getQueueState().items[0]!;
    expect(done.status).toBe('completed');
    const left = [...RESUME_KEYS, 'pipelineResumeTempDir'].filter((key) => key in done);
    expect(left).toEqual([]);
    expect(done.pipelineSteps!.map((step) => step.outputFile)).toEqual([undefined]);

    // Queued again as it is stored (a duplicate): its step runs, not taken as already done.
    store.updateQueueState({ items: [{ ...done, id: 'copy', status: 'pending', progress: 0 }] });
    await startQueueRun(controller());
    expect(store.getQueueState().items[0]!.status).toBe('completed');
    expect(backend.commandCalls('run_upscaling')).toHaveLength(2);
  });

  it('an item without type, steps or studio plan fails without any job command', async () => {
    const backend = installFakeBackend();
    const { startQueueRun, store } = await load();
    store.updateQueueState({ items: [item('a', { type: undefined, status: 'completed' })] });
    await startQueueRun(controller());
    expect(store.getQueueState().items[0]!.status).toBe('failed');
    expect(backend.calls.some((call) => call.cmd.startsWith('run_'))).toBe(false);
  });

  it('a studio plan without a type renders through run_studio_plan with the defaults', async () => {
    const backend = installFakeBackend({
      validate_studio_plan: () => ({ valid: true, reasons: [] }),
      run_studio_plan: () => ({ outputPath: '/out/s.mp4', segmentCount: 2, processedStepCount: 1, renderMs: 12.4 }),
    });
    const { startQueueRun, store, terminal } = await load();
    const plan = { version: 1, projectId: 'p', generatedAt: null, hasAdjustmentLayers: false, segments: [] };
    backend.files.set('/out/s.mp4', 10);
    store.updateQueueState({ items: [item('s', { type: undefined, studioPlan: plan as never, outputFileName: 's.mp4' })] });
    await startQueueRun(controller());
    const request = backend.commandCalls('run_studio_plan')[0]!.request as Record<string, unknown>;
    expect(request).toMatchObject({
      outputDir: '/out',
      outputFilename: 's.mp4',
      extension: 'mp4',
      ffmpegParams: '-vf scale=ceil(iw/2)*2:ceil(ih/2)*2 -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p',
    });
    expect(terminal.getTerminalLogs()).toContain('[studio] Rendered 2 segments with 1 effect steps in 12 ms');
    expect(store.getQueueState().items[0]!.status).toBe('completed');
  });

  it('a studio item without a file name completes with the file the render named', async () => {
    const backend = installFakeBackend({
      validate_studio_plan: () => ({ valid: true, reasons: [] }),
      run_studio_plan: () => ({ outputPath: '/out/a_studio.mp4', segmentCount: 1, processedStepCount: 0, renderMs: 3 }),
    });
    const { startQueueRun, store } = await load();
    const plan = { version: 1, projectId: 'p', generatedAt: null, hasAdjustmentLayers: false, segments: [] };
    backend.files.set('/out/a_studio.mp4', 10);
    store.updateQueueState({ items: [item('s', { type: undefined, studioPlan: plan as never, outputFileName: undefined })] });
    await startQueueRun(controller());
    expect(store.getQueueState().items[0]).toMatchObject({ status: 'completed', outputFileName: 'a_studio.mp4' });
  });

  it('an empty queue resets the flags and the log and returns to idle', async () => {
    installFakeBackend();
    const { startQueueRun, store, terminal } = await load();
    store.updateQueueState({ stopped: true, stopFlag: true, currentJobId: 'x' });
    const run = controller();
    await startQueueRun(run);
    expect(store.getQueueState()).toMatchObject({ stopped: false, stopFlag: false, currentJobId: null });
    expect(terminal.getTerminalLogs()).toHaveLength(1);
    expect(terminal.getTerminalLogs()[0]).toMatch(/^\[tavro\] --- Queue run started .* ---$/);
    expect(run).toMatchObject({ isProcessing: false, lifecycle: 'idle' });
  });

  it('recovery leaves the item the user just started alone while it repairs others', async () => {
    const backend = installFakeBackend();
    backend.table.run_upscaling = writesOutput(backend.files);
    const { startQueueRun, store, manifest } = await load();
    // A stale chunk of another item makes recovery act.
    manifest.registerPendingChunk({ queueItem: { id: 'old' }, outputDir: '/out' });
    manifest.markChunkStatus('old:final', 'processing');
    store.updateQueueState({ items: [item('old', { status: 'failed' }), item('a', { status: 'processing' })] });
    await startQueueRun(controller(), { startedItemIds: ['a'] });
    expect(store.getQueueState().items.map((i) => i.status)).toEqual(['failed', 'completed']);
  });

  it('a stop during a job leaves the item stopped with progress 0 and clears the flags', async () => {
    let release: (value: unknown) => void = () => undefined;
    const backend = installFakeBackend({
      run_upscaling: () =>
        new Promise((_, reject) => {
          release = reject;
        }),
    });
    const { startQueueRun, store } = await load();
    const { stopQueueRun } = await import('../queue/stopQueueRun');
    store.updateQueueState({ items: [item('a'), item('b')] });
    const run = controller();
    const running = startQueueRun(run);
    await settle();
    expect(store.getQueueState().items[0]!.status).toBe('processing');
    const stopping = stopQueueRun(run);
    await settle();
    release('Pipeline failed: killed');
    await Promise.all([running, stopping]);
    expect(store.getQueueState().items.map((i) => [i.status, i.progress])).toEqual([
      ['stopped', 0],
      ['pending', 0],
    ]);
    expect(backend.commandCalls('kill_inference_processes')).toHaveLength(1);
    expect(backend.commandCalls('run_upscaling')).toHaveLength(1);
    expect(run.lifecycle).toBe('idle');
  });

  it("a stop seen through the queue's stop flags ends the run before the processor's own stop arrives", async () => {
    let finish: () => void = () => undefined;
    const backend = installFakeBackend();
    let calls = 0;
    backend.table.run_upscaling = (args) => {
      calls += 1;
      if (calls > 1) return writesOutput(backend.files)(args);
      return new Promise((resolve) => {
        finish = () => resolve(writesOutput(backend.files)(args));
      });
    };
    const { startQueueRun, store } = await load();
    store.updateQueueState({ items: [item('a'), item('b')] });
    const run = controller();
    const running = startQueueRun(run);
    await settle();
    // The processing page's Stop writes the flags at once; its stop event reaches the processor later.
    store.updateQueueState({ ...store.STOP_REQUESTED });
    finish();
    await running;
    expect(store.getQueueState().items.map((i) => i.status)).toEqual(['stopped', 'pending']);
    expect(backend.commandCalls('run_upscaling')).toHaveLength(1);
    expect(run.lifecycle).toBe('idle');
  });

  it("a running job's progress ticks reach the item without rewriting the stored queue", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const backend = installFakeBackend({
      run_upscaling: (args) =>
        new Promise((resolve) => {
          finish = () => resolve(writesOutput(backend.files)(args));
        }),
    });
    const { startQueueRun, store, PROGRESS_POLL_MS } = await load();
    const { updateProgressState } = await import('../telemetry/progressStore');
    store.updateQueueState({ items: [item('a'), ...Array.from({ length: 50 }, (_, i) => item(`w${i}`, { status: 'completed', progress: 100 }))] });
    // The item follows the progress on a poll; a fake clock moves it on without the real wait.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const running = startQueueRun(controller());
    await vi.waitFor(() => expect(store.getQueueState().items[0]!.status).toBe('processing'));
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    for (const percent of [20, 40, 60]) {
      updateProgressState({ progress: percent });
      await vi.advanceTimersByTimeAsync(PROGRESS_POLL_MS);
      await vi.waitFor(() => expect(store.getQueueState().items[0]!.progress).toBe(percent), { timeout: 5000 });
    }
    expect(setItem.mock.calls.filter(([key]) => key === store.QUEUE_STORAGE_KEY)).toHaveLength(0);
    finish(undefined);
    await running;
    expect(store.getQueueState().items[0]).toMatchObject({ status: 'completed' });
    expect(JSON.parse(window.localStorage.getItem(store.QUEUE_STORAGE_KEY)!).items[0]).toMatchObject({ id: 'a', status: 'completed' });
  });
});
