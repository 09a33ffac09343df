// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createStore } from '../../utils/createStore';
import type { RunItem, RunProgress } from './terminalRules';

const IDLE: RunProgress = { currentFrame: 0, totalFrames: 0, fpsText: '', etaText: '', pipelineInfo: null };

async function renderTerminal(isMinimized: boolean) {
  vi.resetModules();
  const [{ KitProviders }, { Terminal }, store] = await Promise.all([
    import('../../app/providers/KitProviders'),
    import('./Terminal'),
    import('./terminalStore'),
  ]);
  const progress = createStore<RunProgress>(IDLE);
  const show = (items: readonly RunItem[]) => (
    <KitProviders>
      <Terminal isMinimized={isMinimized} items={items} progress={progress} />
    </KitProviders>
  );
  const view = render(show([]));
  return { view, store, progress, showItems: (items: readonly RunItem[]) => view.rerender(show(items)) };
}

/** Gives the list a fake layout: a fixed visible height and a content height that grows by 20 px per line. */
function fakeLayout(list: HTMLElement) {
  Object.defineProperty(list, 'clientHeight', { configurable: true, get: () => 300 });
  Object.defineProperty(list, 'scrollHeight', {
    configurable: true,
    get: () => Math.max(300, (list.textContent ?? '').split('\n').length * 20 + list.childElementCount * 20),
  });
}

beforeEach(() => {
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
    callback(0);
    return 0;
  });
});

describe('terminal view', () => {
  it('the docked terminal starts closed and shows every entry when opened', async () => {
    const { store } = await renderTerminal(true);
    expect(screen.queryByTestId('event-log')).toBeNull();
    act(() => {
      store.appendTerminalLog('first');
      store.appendTerminalLog('second');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Open terminal' }));
    const entries = within(screen.getByTestId('event-log')).getAllByText(/first|second/);
    expect(entries.map((entry) => entry.textContent)).toEqual(['first', 'second']);
    expect(screen.getByText('Logs: 2')).toBeInTheDocument();
  });

  it('shows "Processing" while an item runs, "Idle" otherwise, with the queue summary and the progress', async () => {
    const { progress, showItems } = await renderTerminal(false);
    expect(screen.getByTestId('terminal-run-state')).toHaveTextContent('Idle');
    showItems([{ status: 'pending', inputVideo: '/v/a.mp4' }]);
    expect(screen.getByTestId('terminal-run-state')).toHaveTextContent('Idle');
    expect(screen.getByTestId('terminal-summary-status')).toHaveTextContent('Queued');
    showItems([{ status: 'processing', inputVideo: 'C:\\v\\a.mp4' }]);
    expect(screen.getByTestId('terminal-run-state')).toHaveTextContent('Processing');
    expect(screen.getByText('a.mp4')).toBeInTheDocument();
    act(() => progress.update({ currentFrame: 12, totalFrames: 240, pipelineInfo: { currentStep: 2, totalSteps: 3 } }));
    expect(screen.getByText('Frames 12/240')).toBeInTheDocument();
    expect(screen.getByText('Step 2/3')).toBeInTheDocument();
  });

  it('Clear empties the list and the log', async () => {
    const { store } = await renderTerminal(false);
    act(() => store.appendTerminalLog('an entry'));
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('No logs yet...')).toBeInTheDocument();
    expect(store.getTerminalLogs()).toEqual([]);
  });

  it('keeps following when a batch of ten lines arrives while the list sits at its end', async () => {
    const { store } = await renderTerminal(false);
    const list = screen.getByTestId('event-log');
    fakeLayout(list);
    act(() => {
      for (let i = 0; i < 30; i++) store.appendTerminalLog(`line ${i}`);
    });
    list.scrollTop = list.scrollHeight - list.clientHeight;
    fireEvent.scroll(list);
    act(() => store.appendTerminalLog(Array.from({ length: 10 }, (_, i) => `batch ${i}`).join('\n')));
    expect(list.scrollTop).toBe(list.scrollHeight);
    expect(screen.queryByRole('button', { name: 'Jump to latest log' })).toBeNull();
  });

  it('leaves the list where it is when the user scrolled up, and offers to jump', async () => {
    const { store } = await renderTerminal(false);
    const list = screen.getByTestId('event-log');
    fakeLayout(list);
    act(() => {
      for (let i = 0; i < 30; i++) store.appendTerminalLog(`line ${i}`);
    });
    list.scrollTop = 0;
    fireEvent.scroll(list);
    act(() => store.appendTerminalLog('later'));
    expect(list.scrollTop).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Jump to latest log' }));
    expect(list.scrollTop).toBe(list.scrollHeight);
  });
});
