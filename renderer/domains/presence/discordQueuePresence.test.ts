import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';
import { queueItem } from '../../test/queueItems';
import { connectDiscordRpc, resetDiscordRpcForTests } from './discordRpcService';
import { updateQueueRuntimeState } from '../processing/queue/queueStore';
import { DEFAULT_PROGRESS, resetProgressState, updateProgressState } from '../processing/telemetry/progressStore';
import {
  compactEta,
  formatQueueItemDiscordPresence,
  formatStudioDiscordPresence,
  mergeLiveQueueItem,
  setDiscordIdlePresence,
  setDiscordQueueItemPresence,
  setDiscordQueueRunStartedPresence,
  truncate,
} from './discordQueuePresence';

const progress = (patch = {}) => ({ ...DEFAULT_PROGRESS, ...patch });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  resetProgressState();
  updateQueueRuntimeState({ items: [] });
});

afterEach(() => {
  setDiscordIdlePresence();
  resetDiscordRpcForTests();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('presence lines', () => {
  it.each([
    ['a'.repeat(128), 'a'.repeat(128)],
    ['a'.repeat(129), `${'a'.repeat(127)}…`],
  ])('shortens lines to 128 units', (text, expected) => {
    expect(truncate(text)).toBe(expected);
  });

  it.each([
    ['  ', ''],
    ['x'.repeat(24), 'x'.repeat(24)],
    [` ${'x'.repeat(25)} `, `${'x'.repeat(21)}…`],
  ])('compacts the ETA %j', (eta, expected) => {
    expect(compactEta(eta)).toBe(expected);
  });

  it('a pipeline step: position, type, output label and percent; empty state falls back', () => {
    const step = queueItem({ id: 'p1_step1', type: 'upscaling', scale: '4x', status: 'processing' });
    const lines = formatQueueItemDiscordPresence(step, { pipelineStep: 2, pipelineTotal: 3 }, progress({ progress: 37 }));
    expect(lines.details).toBe('[2/3] Upscaling · 4x · 37%');
    expect(lines.state).toBe('tavro — AI Video Enhancement');
  });

  it('state parts in order: ETA, engine, model with precision, dimensions, cloud', () => {
    const item = queueItem({ id: 'i', type: 'some_new_kind', status: 'pending', dimensions: '1920 x 1080', useModal: true, engine: 'rife', model: 'm.onnx', fp16: false });
    const lines = formatQueueItemDiscordPresence(item, undefined, progress({ etaText: ' 2m 5s ' }));
    expect(lines.details).toBe('Some New Kind · Default');
    const parts = lines.state.split(' · ');
    expect(parts[0]).toBe('2m 5s');
    expect(parts.slice(-3)).toEqual(['FP32', '1920×1080', 'Cloud']);
  });

  it('studio export percent falls back to frames', () => {
    expect(formatStudioDiscordPresence(progress({ progress: 0, currentFrame: 50, totalFrames: 200 }))).toEqual({
      details: 'Studio export · 25%',
      state: 'Video editor',
    });
  });

  it('a step takes its live fields from its parent in the queue', () => {
    updateQueueRuntimeState({ items: [queueItem({ id: 'job', status: 'processing', progress: 40, duration: 9 })] });
    const merged = mergeLiveQueueItem(queueItem({ id: 'job_step0', status: 'pending', progress: 0 }));
    expect(merged).toMatchObject({ status: 'processing', progress: 40, duration: 9 });
  });
});

describe('presence updates', () => {
  it('sends run start, then the item every 5 s only when its lines change, then idle', async () => {
    const fake = installFakeInternals(async () => null);
    await connectDiscordRpc();
    vi.useFakeTimers();
    setDiscordQueueRunStartedPresence(1);
    setDiscordQueueRunStartedPresence(3);
    const item = queueItem({ id: 'a', type: 'interpolation', status: 'processing' });
    setDiscordQueueItemPresence(item);
    vi.advanceTimersByTime(5000);
    updateProgressState({ progress: 50 });
    vi.advanceTimersByTime(5000);
    vi.advanceTimersByTime(5000);
    setDiscordIdlePresence();
    const sets = fake.invoke.mock.calls.filter((c) => c[0] === 'discord_rpc_set_activity').map((c) => c[1]);
    expect(sets).toEqual([
      { state: 'tavro — AI Video Enhancement', details: 'Processing 1 job' },
      { state: 'tavro — AI Video Enhancement', details: 'Processing 3 jobs' },
      { state: 'tavro — AI Video Enhancement', details: 'Interpolation · 2x · 0%' },
      { state: 'tavro — AI Video Enhancement', details: 'Interpolation · 2x · 50%' },
      { state: 'Idle', details: 'tavro — AI Video Enhancement' },
    ]);
  });

  it('a pair tracked while not connected is not sent again after a later connect', async () => {
    const fake = installFakeInternals(async () => null);
    vi.useFakeTimers();
    setDiscordQueueItemPresence(queueItem({ id: 'b', type: 'upscaling', status: 'processing' }));
    await connectDiscordRpc();
    vi.advanceTimersByTime(10000);
    expect(fake.invoke.mock.calls.map((c) => c[0])).toEqual(['discord_rpc_connect']);
  });
});
