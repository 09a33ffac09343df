import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueueItem } from '../queue/types';
import { passResizeResolution, normalizeFrameSize, scaleFrameSize } from './frameSize';
import { installFakeBackend } from './testing/fakeBackend';

vi.setConfig({ testTimeout: 30_000 });

async function load() {
  vi.resetModules();
  const [runner, store, terminal, progress] = await Promise.all([
    import('./pipelineRunner'),
    import('../queue/queueStore'),
    import('../../terminal/terminalStore'),
    import('../telemetry/progressStore'),
  ]);
  return { ...runner, store, terminal, progress };
}

const pipeline = (steps: QueueItem['pipelineSteps'], extra: Partial<QueueItem> = {}): QueueItem => ({
  id: 'pipeline-1',
  isPipeline: true,
  status: 'processing',
  progress: 0,
  createdAt: '',
  inputVideo: '/in/a.mp4',
  outputPath: '/out',
  dimensions: '1280 X 720',
  pipelineSteps: steps,
  ...extra,
});

beforeEach(() => window.localStorage.clear());

describe('frame sizes', () => {
  it.each([
    ['3840x2160', 1080, '1080x608'],
    ['1920x1080', 1920, '1920x1080'],
    ['1920x1080', 32, '1920x1080'],
    [' 1280 x 720 ', 640, '640x360'],
  ])('pass resize of %j to %d is %j', (size, edge, expected) => {
    expect(passResizeResolution(size, edge)).toBe(expected);
  });

  it.each([
    [undefined, '1920x1080'],
    ['1280 X 720', '1280x720'],
    ['odd size', 'oddsize'],
  ])('normalises %j to %j', (size, expected) => {
    expect(normalizeFrameSize(size)).toBe(expected);
  });

  it('scales by the step scale; an unusable scale keeps the size', () => {
    expect(scaleFrameSize('1280x720', '2x')).toBe('2560x1440');
    expect(scaleFrameSize('1280x720', 'abc')).toBe('1280x720');
    expect(scaleFrameSize('odd', '2x')).toBe('odd');
  });
});

describe('pipeline runner', () => {
  it('runs the steps in order, hands each output on and tracks the frame size', async () => {
    const backend = installFakeBackend();
    const { processQueuePipelineExecution, store } = await load();
    const item = pipeline([
      { id: 'a', type: 'upscaling', scale: '2x', model: 'm' },
      { id: 'b', type: 'hdr_convert' },
    ]);
    store.updateQueueState({ items: [item] });
    const seen: QueueItem[] = [];
    await processQueuePipelineExecution({
      pipelineItem: item,
      queue: [item],
      isProcessing: () => true,
      processItem: async (step) => {
        seen.push(step);
        backend.files.set(`${step.outputPath}/${step.outputFileName}`, 10);
      },
    });
    expect(seen.map((s) => [s.id, s.type, s.inputVideo, s.outputPath, s.dimensions])).toEqual([
      ['pipeline-1_step0', 'upscaling', '/in/a.mp4', '/app/pipeline_temp/pipeline-1', '1280x720'],
      ['pipeline-1_step1', 'color_fix', '/app/pipeline_temp/pipeline-1/pipeline_pipeline-1_step0.mkv', '/out', '2560x1440'],
    ]);
    expect(seen[0]!.outputFileName).toBe('pipeline_pipeline-1_step0.mkv');
    expect(item.outputFileName).toMatch(/^a_pipeline_\d+\.mp4$/);
    expect(item.pipelineSteps!.map((s) => s.status)).toEqual(['completed', 'completed']);
    expect(item.pipelineResumeTempDir).toBeUndefined();
    expect(backend.files.has('/app/pipeline_temp/pipeline-1/pipeline_pipeline-1_step0.mkv')).toBe(false);
  });

  it('weights progress by step: step 2 of 3 at 50 % shows 50 %', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    installFakeBackend();
    const { processQueuePipelineExecution, store, progress } = await load();
    const item = pipeline([
      { id: 'a', type: 'sharpening' },
      { id: 'b', type: 'sharpening' },
      { id: 'c', type: 'sharpening' },
    ]);
    store.updateQueueState({ items: [item] });
    let shown = -1;
    await processQueuePipelineExecution({
      pipelineItem: item,
      queue: [item],
      isProcessing: () => true,
      processItem: async (step) => {
        if (step.id.endsWith('_step1')) {
          progress.updateProgressState({ progress: 50 });
          vi.advanceTimersByTime(500);
          shown = store.getQueueState().items[0]!.progress;
        }
      },
    });
    vi.useRealTimers();
    expect(shown).toBe(50);
  });

  it('a stop in step 2 keeps the temporary folder; the next run resumes at step 2', async () => {
    const backend = installFakeBackend();
    const { processQueuePipelineExecution, store, terminal } = await load();
    const item = pipeline([
      { id: 'a', type: 'sharpening' },
      { id: 'b', type: 'sharpening' },
      { id: 'c', type: 'sharpening' },
    ]);
    store.updateQueueState({ items: [item] });
    const write = async (step: QueueItem) => {
      backend.files.set(`${step.outputPath}/${step.outputFileName}`, 10);
    };
    await expect(
      processQueuePipelineExecution({
        pipelineItem: item,
        queue: [item],
        isProcessing: () => true,
        processItem: async (step) => {
          if (step.id.endsWith('_step1')) {
            store.updateQueueState({ stopped: true, stopFlag: true });
            throw 'Pipeline failed: stopped by user';
          }
          await write(step);
        },
      }),
    ).rejects.toThrow('Pipeline step 2 (sharpening) failed: stopped by user');
    expect(item.pipelineResumeTempDir).toBe('/app/pipeline_temp/pipeline-1');
    expect(item.pipelineSteps!.map((s) => s.status)).toEqual(['completed', 'failed', undefined]);

    store.updateQueueState({ stopped: false, stopFlag: false });
    const ran: string[] = [];
    await processQueuePipelineExecution({
      pipelineItem: item,
      queue: [item],
      isProcessing: () => true,
      processItem: async (step) => {
        ran.push(`${step.id} <- ${step.inputVideo}`);
        await write(step);
      },
    });
    expect(terminal.getTerminalLogs()).toContain('[tavro] Resuming pipeline from step 2/3.');
    expect(ran[0]).toBe('pipeline-1_step1 <- /app/pipeline_temp/pipeline-1/pipeline_pipeline-1_step0.mkv');
    expect(ran).toHaveLength(2);
  });

  it('a pipeline without steps fails', async () => {
    installFakeBackend();
    const { processQueuePipelineExecution } = await load();
    const item = pipeline([]);
    await expect(
      processQueuePipelineExecution({ pipelineItem: item, queue: [item], isProcessing: () => true, processItem: async () => undefined }),
    ).rejects.toThrow('Pipeline has no steps');
  });
});
