import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, settle } from '../runner/testing/fakeBackend';

vi.setConfig({ testTimeout: 30_000 });

async function load() {
  vi.resetModules();
  const [processorModule, store, terminal] = await Promise.all([
    import('./QueueProcessor'),
    import('./queueStore'),
    import('../../../stores/terminalStore'),
  ]);
  return { ...processorModule, store, terminal };
}

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('queue processor', () => {
  it('starts on "start-queue-processing" and refuses a second start while the run is active', async () => {
    let finish: (value: unknown) => void = () => undefined;
    const backend = installFakeBackend({
      run_upscaling: () =>
        new Promise((resolve) => {
          finish = resolve;
        }),
    });
    const { queueProcessor, store, terminal, BUSY_MESSAGE } = await load();
    await queueProcessor.ready;
    store.updateQueueState({
      items: [{ id: 'a', type: 'upscaling', isPipeline: false, status: 'pending', progress: 0, createdAt: '', inputVideo: '/in/a.mp4', outputPath: '/out', outputFileName: 'a.mp4' }],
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
    finish('Upscaling complete');
    await settle(40);
    expect(queueProcessor.lifecycle).toBe('idle');
    expect(store.getQueueState().items[0]!.status).toBe('stopped');
    expect(queueProcessor.tryStart()).toBe(true);
  });

  it('reads the GPU vendors the back end reports', async () => {
    installFakeBackend({ get_hardware_info: () => ({ gpu: [{ vendor: 'NVIDIA Corporation' }, { vendor: 'Advanced Micro Devices, Inc.' }] }) });
    const { detectGpu } = await load();
    const { collaborators } = await import('../runner/collaborators');
    await detectGpu();
    expect(collaborators.gpu).toEqual({ nvidia: true, amd: true, intel: false, appleSilicon: false });
  });
});
