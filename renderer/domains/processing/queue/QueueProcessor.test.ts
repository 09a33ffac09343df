import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, settle } from '../runner/testing/fakeBackend';
import { RUN_UNWIND_LIMIT_MS } from './stopQueueRun';

vi.setConfig({ testTimeout: 30_000 });

const ITEM = { id: 'a', type: 'upscaling', isPipeline: false, status: 'pending', progress: 0, createdAt: '', inputVideo: '/in/a.mp4', outputPath: '/out', outputFileName: 'a.mp4' } as const;

async function load() {
  vi.resetModules();
  const [processorModule, store, terminal] = await Promise.all([
    import('./QueueProcessor'),
    import('./queueStore'),
    import('../../terminal/terminalStore'),
  ]);
  return { ...processorModule, store, terminal };
}

// Each test loads the processor afresh; the first load compiles it and everything it runs, which
// on a loaded machine took most of a test's time limit. That is done once here, with room to spare.
beforeAll(async () => {
  await load();
}, 180_000);

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('queue processor', () => {
  it('starts on "start-queue-processing" and refuses a second start while the run is active', async () => {
    let killed: () => void = () => undefined;
    const backend = installFakeBackend({
      run_upscaling: () =>
        new Promise((_, reject) => {
          killed = () => reject('Upscaling was stopped');
        }),
      // As in the back end, ending the job's processes ends the running command: the stop does not
      // wait out its time limit for a run that never unwinds.
      kill_inference_processes: () => {
        killed();
        return 'killed';
      },
    });
    const { queueProcessor, store, terminal, BUSY_MESSAGE } = await load();
    await queueProcessor.ready;
    store.updateQueueState({
      items: [ITEM],
    });
    await backend.api.event.emit('start-queue-processing');
    await settle();
    expect(queueProcessor.getIsProcessing()).toBe(true);
    expect(queueProcessor.tryStart()).toBe(false);
    await backend.api.event.emit('start-queue-processing');
    expect(terminal.getTerminalLogs()).toContain(BUSY_MESSAGE);

    const stopping = queueProcessor.stop();
    expect(queueProcessor.lifecycle).toBe('stopping');
    expect(queueProcessor.tryStart()).toBe(false);
    await stopping;
    await settle(40);
    expect(queueProcessor.lifecycle).toBe('idle');
    expect(store.getQueueState().items[0]!.status).toBe('stopped');
    expect(queueProcessor.tryStart()).toBe(true);
  });

  it('a stop marks a run that never unwinds stopped once its time limit has passed', async () => {
    const backend = installFakeBackend({ run_upscaling: () => new Promise(() => undefined), kill_inference_processes: () => 'killed' });
    const { queueProcessor, store } = await load();
    await queueProcessor.ready;
    store.updateQueueState({ items: [ITEM] });
    await backend.api.event.emit('start-queue-processing');
    await settle();
    expect(queueProcessor.getIsProcessing()).toBe(true);
    vi.useFakeTimers();
    try {
      const stopping = queueProcessor.stop();
      await vi.advanceTimersByTimeAsync(RUN_UNWIND_LIMIT_MS - 1000);
      expect(queueProcessor.lifecycle).toBe('stopping');
      for (let i = 0; i < 10 && queueProcessor.lifecycle === 'stopping'; i++) await vi.advanceTimersByTimeAsync(1000);
      await stopping;
    } finally {
      vi.useRealTimers();
    }
    expect(queueProcessor.lifecycle).toBe('idle');
    expect(store.getQueueState().items[0]!.status).toBe('stopped');
  });

  it('a stop\'s checkpoint waits until the run\'s stop has ended the application\'s programs, even when the item stopped first', async () => {
    let unwind: (reason: unknown) => void = () => undefined;
    let release: () => void = () => undefined;
    const backend = installFakeBackend({
      run_upscaling: () =>
        new Promise((_, reject) => {
          unwind = reject;
        }),
      // The stop's end of every helper program of the application takes its time.
      kill_inference_processes: () =>
        new Promise((resolve) => {
          release = () => resolve('killed');
        }),
    });
    const { queueProcessor, store } = await load();
    const { waitForStopToSettle } = await import('./stopActions');
    await queueProcessor.ready;
    store.updateQueueState({ items: [ITEM] });
    await backend.api.event.emit('start-queue-processing');
    await settle();
    await backend.api.event.emit('stop-queue-processing');
    // The job ends before the stop's kill is over: the item no longer runs.
    unwind('Upscaling was stopped');
    await settle();
    expect(store.getQueueState().items[0]!.status).not.toBe('processing');
    let settled = false;
    const waiting = waitForStopToSettle(0).then(() => {
      settled = true;
    });
    await settle(40);
    expect(settled).toBe(false);
    release();
    await waiting;
    expect(queueProcessor.lifecycle).toBe('idle');
  });

  it('the page\'s queue processor has the GPU store read the vendors the back end reports, in any case', async () => {
    installFakeBackend({ get_hardware_info: () => ({ gpu: [{ vendor: 'nvidia corporation' }, { vendor: 'Advanced Micro Devices, Inc.' }] }) });
    await load();
    const { detectHardwareOnce } = await import('../../gpu/hardwareDetection');
    const { getGpuState } = await import('../../gpu/gpuStore');
    await detectHardwareOnce();
    expect(getGpuState()).toEqual({ adapters: 2, hasNVIDIA: true, hasAMD: true, hasIntel: false, isAppleSilicon: false });
  });
});
