// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueueItem } from '../queue/types';
import { getProgressState, updateProgressState } from './progressStore';
import { FPS_TICK_MS, FRAME_PROBE_MS, useProcessingStats } from './useProcessingStats';

describe('processing statistics across runs', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a new run does not show the speed of the preview frames of the run before', () => {
    const frames: number[] = [];
    const { result } = renderHook(() => useProcessingStats(frames));
    // The earlier run drew preview frames for two seconds.
    const now = Date.now();
    for (let i = 0; i < 40; i++) frames.push(now - 2000 + i * 50);
    act(() => vi.advanceTimersByTime(FPS_TICK_MS));
    expect(getProgressState().fpsValue).toBeGreaterThan(0);

    // The resumed run starts: nothing has been drawn for it yet.
    act(() => result.current.resetStats());
    act(() => vi.advanceTimersByTime(FPS_TICK_MS * 3));
    expect(frames).toEqual([]);
    expect(getProgressState().fpsValue).toBe(0);
    expect(getProgressState().fpsText).toBe('');
  });

  it("a resumed item's counter, once past the kept frames, is not set back to them", () => {
    const { result } = renderHook(() => useProcessingStats([]));
    const resumed = { id: 'r', status: 'processing', inputVideo: '/in/r.mp4', resumeFrame: 46, resumeTotalFrames: 75 } as QueueItem;
    act(() => result.current.setCurrentItemRef(resumed));
    expect(result.current.currentFrame).toBe(46);
    // The run's frames come in.
    act(() => {
      updateProgressState({ currentFrame: 70 });
      result.current.setCurrentFrame(70);
    });
    act(() => vi.advanceTimersByTime(FRAME_PROBE_MS * 2));
    expect(result.current.currentFrame).toBe(70);
    expect(getProgressState().currentFrame).toBe(70);
  });

  it('once the frames are made, the speed shown is theirs, not the preview falling silent', () => {
    const frames: number[] = [];
    const { result } = renderHook(() => useProcessingStats(frames));
    const now = Date.now();
    for (let i = 0; i < 40; i++) frames.push(now - 2000 + i * 50);
    act(() => vi.advanceTimersByTime(FPS_TICK_MS));
    const speed = getProgressState().fpsValue;
    expect(speed).toBeGreaterThan(10);
    // The final encode (a resumed item's join) draws no preview frames.
    act(() => result.current.pushStage('finalizing'));
    act(() => vi.advanceTimersByTime(9000));
    expect(getProgressState().fpsValue).toBe(speed);
    expect(result.current.stats.fps).toBe(speed);
  });
});
