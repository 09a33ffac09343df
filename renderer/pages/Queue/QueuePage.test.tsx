// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueueItem } from '../../domains/processing/queue/types';
import { installFakeBackend } from '../../domains/processing/runner/testing/fakeBackend';
import { tavroTheme } from '../../theme/theme';
import { queueItem } from '../../test/queueItems';

vi.setConfig({ testTimeout: 30_000 });

async function load() {
  vi.resetModules();
  const [page, panel, store, navigation] = await Promise.all([
    import('./QueuePage'),
    import('../../domains/processing/queue/QueueSidePanel'),
    import('../../domains/processing/queue/queueStore'),
    import('../../stores/navigationStore'),
  ]);
  return { ...page, ...panel, store, navigation };
}

const item = (id: string, extra: Partial<QueueItem> = {}): QueueItem =>
  queueItem({ id, type: 'upscaling', createdAt: '', outputFileName: `${id}.mp4`, thumbnail: `/app/thumbs/${id}.jpg`, ...extra });

const kit = (ui: React.ReactElement) => render(<MantineProvider theme={tavroTheme}>{ui}</MantineProvider>);

/**
 * The layout jsdom lacks, as the window gives it: the queue's list 900 px high
 * with its scroll offset kept (each card keeps its usual 182 px).
 */
function layOut() {
  const scrollTops = new WeakMap<Element, number>();
  const isList = (el: Element) => el.getAttribute('data-testid') === 'queue-list';
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return isList(this) ? 900 : 0;
  });
  vi.spyOn(Element.prototype, 'scrollTop', 'get').mockImplementation(function (this: Element) {
    return scrollTops.get(this) ?? 0;
  });
  vi.spyOn(Element.prototype, 'scrollTop', 'set').mockImplementation(function (this: Element, value: number) {
    scrollTops.set(this, value);
  });
}

beforeEach(() => {
  layOut();
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

describe('queue page', () => {
  it('"Start Processing" runs the queue to the end and opens the processing tab', async () => {
    const backend = installFakeBackend({
      run_upscaling: ({ request }) => {
        const r = request as Record<string, string>;
        backend.files.set(`${r.output_dir}/${r.file_out}`, 100);
        return 'Upscaling complete';
      },
    });
    for (const id of ['a', 'b']) backend.files.set(`/app/thumbs/${id}.jpg`, 1);
    const { Queue, store, navigation } = await load();
    store.updateQueueState({ items: [item('a'), item('b')] });
    kit(<Queue />);
    expect(screen.getByText('Pending 2')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Start Processing' }));
    await waitFor(() => expect(store.getQueueState().items.map((i) => i.status)).toEqual(['completed', 'completed']), { timeout: 20_000 });
    expect(navigation.getNavigationState().currentTab).toBe('processing');
    expect(backend.commandCalls('run_upscaling')).toHaveLength(2);
    expect(backend.commandCalls('generate_thumbnail')).toHaveLength(0);
  });

  it('a failed item shows its reason on its card until it runs again', async () => {
    const backend = installFakeBackend({
      run_upscaling: () => {
        throw 'Pipeline failed: FFmpeg failed: Unknown encoder';
      },
    });
    backend.files.set('/app/thumbs/a.jpg', 1);
    const { Queue, store } = await load();
    store.updateQueueState({ items: [item('a')] });
    kit(<Queue />);
    fireEvent.click(screen.getByRole('button', { name: 'Start Processing' }));
    expect(await screen.findByTestId('queue-card-failure', {}, { timeout: 20_000 })).toHaveTextContent('Pipeline failed: FFmpeg failed: Unknown encoder');
    expect(store.getQueueState().items[0]).toMatchObject({ status: 'failed', failureReason: 'Pipeline failed: FFmpeg failed: Unknown encoder' });
  });

  it('the empty queue offers "Add Task"', async () => {
    installFakeBackend();
    const { Queue, navigation } = await load();
    kit(<Queue />);
    expect(screen.getByText('No items in queue')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Add Task' }));
    expect(navigation.getNavigationState().currentTab).toBe('addtask');
  });

  it('"Resume" puts a stopped item first as pending and starts it', async () => {
    const backend = installFakeBackend({ run_upscaling: () => new Promise(() => undefined) });
    const { Queue, store } = await load();
    store.updateQueueState({ items: [item('a', { status: 'completed' }), item('b', { status: 'stopped', resumeProgressPercent: 42 })] });
    kit(<Queue />);
    fireEvent.click(screen.getByRole('button', { name: 'Resume' }));
    await waitFor(() => expect(backend.commandCalls('run_upscaling')).toHaveLength(1), { timeout: 20_000 });
    expect(store.getQueueState().items[0]).toMatchObject({ id: 'b', status: 'processing' });
  });
});

describe('a long queue', () => {
  it('draws only the cards in view, checks only their thumbnails, and scrolls to the last item', async () => {
    const backend = installFakeBackend({ generate_thumbnail: ({ filePath }) => `/app/thumbs/new-${String(filePath).slice(4)}.jpg` });
    const { Queue, store } = await load();
    const items = Array.from({ length: 500 }, (_, i) => item(`q${i}`, { inputVideo: `/in/q${i}.mp4` }));
    store.updateQueueState({ items });
    kit(<Queue />);
    expect(screen.getByText('Pending 500')).toBeInTheDocument();
    const drawn = () => screen.getAllByTestId(/^queue-card-/).map((card) => card.getAttribute('data-testid')!);
    // Five cards fill the 900 px view; three more are drawn beyond its lower edge after the first frame.
    expect(drawn()).toEqual(Array.from({ length: 5 }, (_, i) => `queue-card-q${i}`));
    await waitFor(() => expect(drawn()).toEqual(Array.from({ length: 8 }, (_, i) => `queue-card-q${i}`)));
    await waitFor(() => expect(backend.commandCalls('generate_thumbnail')).toHaveLength(8));
    expect(new Set(backend.commandCalls('generate_thumbnail').map((call) => call.filePath))).toEqual(new Set(drawn().map((id) => `/in/${id.slice(11)}.mp4`)));

    const list = screen.getByTestId('queue-list');
    act(() => {
      list.scrollTop = 499 * (182 + 16);
      fireEvent.scroll(list);
    });
    await waitFor(() => expect(screen.getByTestId('queue-card-q499')).toHaveTextContent('#500'));
    expect(drawn().length).toBeLessThan(12);
    await waitFor(() => expect(backend.commandCalls('generate_thumbnail').map((call) => call.filePath)).toContain('/in/q499.mp4'));
    expect(backend.commandCalls('generate_thumbnail').length).toBeLessThan(20);
  });
});

describe('queue side panel', () => {
  it('shows three cards and the rest as a count; collapsed, five dots at most', async () => {
    const backend = installFakeBackend();
    for (let i = 0; i < 6; i++) backend.files.set(`/app/thumbs/${i}.jpg`, 1);
    const { MediaInfo, store } = await load();
    store.updateQueueState({ items: [0, 1, 2, 3, 4, 5].map((i) => item(String(i))) });
    kit(<MediaInfo tab="addtask" />);
    expect(screen.getByText('Queue (6)')).toBeInTheDocument();
    expect(screen.getAllByTestId('queue-side-card')).toHaveLength(3);
    expect(screen.getByText('+3 more')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse queue panel' }));
    expect(screen.getAllByTestId('queue-dot')).toHaveLength(5);
    expect(window.localStorage.getItem('mediaInfoCollapsed')).toBe('true');
  });

  it('regenerates missing thumbnails and leaves forbidden ones alone', async () => {
    const backend = installFakeBackend({ generate_thumbnail: ({ filePath }) => `/app/thumbs/new-${String(filePath).slice(4)}.jpg` });
    backend.table['plugin:fs|exists'] = ({ path }) => {
      if (String(path).startsWith('/secret')) throw 'forbidden path: /secret/x.jpg';
      return backend.files.has(String(path));
    };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { repairThumbnails, store } = await load();
    store.updateQueueState({ items: [item('a'), item('b'), item('c', { thumbnail: '/secret/x.jpg' }), item('d', { thumbnail: undefined })] });
    await act(() => repairThumbnails(store.getQueueState().items));
    expect(store.getQueueState().items.map((i) => i.thumbnail)).toEqual([
      '/app/thumbs/new-a.mp4.jpg',
      '/app/thumbs/new-b.mp4.jpg',
      '/secret/x.jpg',
      undefined,
    ]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('starts expanded unless the stored flag is exactly true', async () => {
    installFakeBackend();
    window.localStorage.setItem('mediaInfoCollapsed', 'yes');
    const { MediaInfo } = await load();
    kit(<MediaInfo tab="addtask" />);
    expect(screen.getByText('No items in queue')).toBeInTheDocument();
  });
});
