// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StageEntry } from '../../domains/processing/telemetry/records';
import { tavroTheme } from '../../theme/theme';
import { ExecutionStrip } from './StageViews';

const START = Date.UTC(2026, 0, 1, 12, 0, 0);
const entries: StageEntry[] = [
  { stage: 'initializing', label: 'Initializing', startTime: START, endTime: START + 850 },
  { stage: 'processing', label: 'Processing', startTime: START + 850, endTime: null },
];

function strip(progress: number, progressCompleteAt: number | null = null, shown = entries) {
  return (
    <MantineProvider theme={tavroTheme}>
      <ExecutionStrip entries={shown} progress={progress} progressCompleteAt={progressCompleteAt} />
    </MantineProvider>
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START + 850);
});

afterEach(() => vi.useRealTimers());

describe('execution strip', () => {
  it('the open stage grows while progress keeps arriving, and stops where the progress reached 100', () => {
    const view = render(strip(1));
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByText('2.0s')).toBeInTheDocument();
    // Progress every 300 ms does not hold the clock back, nor moves the strip between its ticks.
    for (let progress = 2; progress <= 11; progress++) {
      act(() => vi.advanceTimersByTime(300));
      view.rerender(strip(progress));
      if (progress === 2) expect(screen.getByText('2.0s')).toBeInTheDocument();
    }
    expect(screen.getByText('5.0s')).toBeInTheDocument();
    expect(screen.getByText('850ms')).toBeInTheDocument();

    act(() => vi.advanceTimersByTime(1000));
    view.rerender(strip(100, START + 850 + 6000));
    act(() => vi.advanceTimersByTime(5000));
    view.rerender(strip(100, START + 850 + 6000));
    expect(screen.getByText('6.0s')).toBeInTheDocument();
    // A stage is still open: nothing says finished yet.
    expect(screen.queryByText('Finished')).toBeNull();

    view.rerender(strip(100, START + 850 + 6000, [entries[0]!, { ...entries[1]!, endTime: START + 850 + 7000 }]));
    expect(screen.getByText('7.0s')).toBeInTheDocument();
    expect(screen.getByText('Finished')).toBeInTheDocument();
  });
});
