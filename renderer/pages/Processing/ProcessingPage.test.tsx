// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueueItem } from '../../domains/processing/queue/types';
import { installFakeBackend } from '../../domains/processing/runner/testing/fakeBackend';
import { tavroTheme } from '../../theme/theme';

vi.setConfig({ testTimeout: 30_000 });

async function load() {
  vi.resetModules();
  const [page, provider, store, progress] = await Promise.all([
    import('./ProcessingPage'),
    import('../../domains/processing/telemetry/ProcessingTelemetry'),
    import('../../domains/processing/queue/queueStore'),
    import('../../domains/processing/telemetry/progressStore'),
  ]);
  return { ...page, ...provider, store, progress };
}

const item = (id: string, extra: Partial<QueueItem> = {}): QueueItem => ({
  id,
  type: 'upscaling',
  isPipeline: false,
  status: 'processing',
  progress: 0,
  createdAt: '',
  inputVideo: `/in/${id}.mp4`,
  outputPath: '/out',
  outputFileName: `${id}.mp4`,
  engine: 'esrgan-ncnn',
  ...extra,
});

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  // The charts measure their box; jsdom has none.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: 600, height: 200, top: 0, left: 0, right: 600, bottom: 200, x: 0, y: 0, toJSON: () => ({}) });
});

async function mount(items: QueueItem[]) {
  const backend = installFakeBackend({ get_media_info: () => ({ frameRate: '25 fps', raw: { duration_seconds: 4 } }) });
  const modules = await load();
  modules.store.updateQueueState({ items });
  render(
    <MantineProvider theme={tavroTheme}>
      <modules.ProcessingTelemetry />
      <modules.Processing />
    </MantineProvider>,
  );
  return { ...modules, backend };
}

describe('processing page', () => {
  it('shows the empty view without a running item', async () => {
    await mount([item('a', { status: 'pending' })]);
    expect(screen.getByText('No active processing')).toBeInTheDocument();
  });

  it('follows the running item from the back end log and opens the stop dialog', async () => {
    const { backend, progress } = await mount([item('a'), item('b', { status: 'pending' })]);
    expect(screen.getByText('Processing')).toBeInTheDocument();
    expect(screen.getByText('Local')).toBeInTheDocument();
    expect(screen.getByText('Item 1 of 2')).toBeInTheDocument();
    await waitFor(() => expect(backend.listenerCount('ffmpeg-log')).toBe(1));
    expect(backend.commandCalls('start_stats_monitoring')).toHaveLength(1);
    act(() => backend.fire('ffmpeg-log', '[VSPipe] {"type":"progress","frame":50,"total":100,"fps":12.5}'));
    await waitFor(() => expect(screen.getByTestId('metric-FPS')).toHaveTextContent('12.5'));
    expect(progress.getProgressState().progress).toBe(50);
    expect(screen.getByText('Processing frame 50 of 100 at 12.5 FPS')).toBeInTheDocument();
    act(() => backend.fire('processing-stats', { cpu: { usage: 30, temperature: 61, cores: 8 }, gpu: { usage: 0, temperature: 0, memory_used: 0, memory_total: 0 } }));
    await waitFor(() => expect(screen.getByTestId('metric-Temp')).toHaveTextContent('61°C'));

    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(await screen.findByText('Are you sure you want to stop processing? This will save the partially processed file.')).toBeInTheDocument();
  });

  it('the execution strip keeps the processing stage at the length it ran until the frames were done', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const { backend } = await mount([item('a')]);
      await waitFor(() => expect(backend.listenerCount('ffmpeg-log')).toBe(1));
      act(() => backend.fire('ffmpeg-log', '{"type":"progress","frame":10,"total":100,"fps":5}'));
      vi.setSystemTime(Date.now() + 3000);
      act(() => backend.fire('ffmpeg-log', '{"type":"progress","frame":100,"total":100,"fps":5}'));
      // The job still runs (the output is being finished); later readings do not stretch the strip.
      vi.setSystemTime(Date.now() + 5000);
      act(() => backend.fire('processing-stats', { cpu: { usage: 30, temperature: 61, cores: 8 }, gpu: { usage: 0, temperature: 0, memory_used: 0, memory_total: 0 } }));
      const strip = await screen.findByTestId('execution-strip');
      await waitFor(() => expect(strip).toHaveTextContent('Processing3.0s'));
      expect(strip).not.toHaveTextContent('Finished');
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows the completion summary, with the output file, when the item completes', async () => {
    const { store } = await mount([item('a')]);
    act(() => store.updateQueueState({ items: [item('a', { status: 'completed', progress: 100, outputFileName: 'a_2x.mp4' })] }));
    expect(await screen.findByText('Processing Complete')).toBeInTheDocument();
    expect(screen.getByText('a.mp4')).toBeInTheDocument();
    expect(screen.getByTestId('output-file-name')).toHaveTextContent('a_2x.mp4');
    expect(screen.getByTestId('output-file-name')).toHaveAttribute('title', '/out/a_2x.mp4');
    expect(screen.getByRole('button', { name: 'Back to Queue' })).toBeInTheDocument();
  });

  it('a page opened while the item runs shows its live state, and none once the telemetry is gone', async () => {
    const backend = installFakeBackend({ get_media_info: () => ({ frameRate: '25 fps', raw: { duration_seconds: 4 } }) });
    const modules = await load();
    modules.store.updateQueueState({ items: [item('a')] });
    const telemetry = render(<modules.ProcessingTelemetry />);
    await waitFor(() => expect(backend.listenerCount('ffmpeg-log')).toBe(1));
    act(() => backend.fire('ffmpeg-log', '{"type":"progress","frame":50,"total":100,"fps":12.5}'));

    render(
      <MantineProvider theme={tavroTheme}>
        <modules.Processing />
      </MantineProvider>,
    );
    expect(screen.getByTestId('metric-FPS')).toHaveTextContent('12.5');
    telemetry.unmount();
    expect(screen.getByText('No active processing')).toBeInTheDocument();
  });
});
