// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_QUEUE_STATE, updateQueueState } from '../queue/queueStore';
import { fakeDatabase } from './testing/fakeCloud';
import { useCloudJobSync } from './useCloudJobSync';

vi.mock('../../backendDatabase/convexClient', async () => (await import('./testing/fakeCloud')).fakeConvexClientModule());

beforeEach(() => {
  vi.useFakeTimers();
  fakeDatabase.reset();
  updateQueueState({ ...DEFAULT_QUEUE_STATE });
});

afterEach(() => vi.useRealTimers());

describe('useCloudJobSync', () => {
  it('follows each new job of the queue, pushes its progress from 0 again, and stops reading a finished job', async () => {
    const progress: number[] = [];
    const stages: string[] = [];
    const pushStats = (patch: { progress?: number }) => patch.progress !== undefined && progress.push(patch.progress);
    const { result } = renderHook(() => useCloudJobSync(null, pushStats, () => undefined, (s) => stages.push(s), () => undefined, () => undefined));
    expect(result.current.activeCloudJobId).toBeNull();

    fakeDatabase.records.set('A', { status: 'running', frame: 5, fps: 10, progress: 50 });
    act(() => updateQueueState({ currentJobId: 'A' }));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    fakeDatabase.records.set('A', { status: 'completed', progress: 100 });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    const readsOfA = fakeDatabase.calls.filter((c) => c.args.jobId === 'A').length;
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(fakeDatabase.calls.filter((c) => c.args.jobId === 'A')).toHaveLength(readsOfA);

    fakeDatabase.records.set('B', { status: 'running', frame: 1, total: 10 });
    act(() => result.current.setActiveCloudJobId('B'));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(result.current.activeCloudJobId).toBe('B');
    expect(progress).toEqual([50, 100, 10]);
    expect(stages).toContain('finalizing');
  });
});
