// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LivePreviewClient, MAX_FRAME_TIMESTAMPS, reconnectDelay, type PreviewFlags } from './livePreviewClient';
import { fakePreviewBackend, packet } from './livePreviewTestKit';

function startClient() {
  const backend = fakePreviewBackend();
  const canvas = document.createElement('canvas');
  const flags: PreviewFlags = { previewStreamActive: false, previewEnabled: false, hasReceivedFirstFrame: false };
  const frameTimestamps: number[] = [];
  const updates: Array<Partial<PreviewFlags>> = [];
  const client = new LivePreviewClient(backend.deps, {
    canvas: () => canvas,
    frameTimestamps,
    setFlags: (update) => {
      updates.push(update);
      Object.assign(flags, update);
    },
  });
  return { backend, canvas, flags, frameTimestamps, client, updates };
}

async function announce(backend: ReturnType<typeof fakePreviewBackend>, streamId: string, wsUrl = 'ws://127.0.0.1:9877') {
  backend.fire('preview-stream-requested', { streamId, wsUrl });
  await vi.advanceTimersByTimeAsync(100);
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('live preview client', () => {
  it('connects 100 ms after an announcement and ignores a repeat of the current stream', async () => {
    const { backend, client, flags } = startClient();
    client.start();
    await vi.advanceTimersByTimeAsync(0);
    backend.fire('preview-stream-requested', { streamId: 'job-1', wsUrl: 'ws://127.0.0.1:5555' });
    await vi.advanceTimersByTimeAsync(99);
    expect(backend.sockets).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.sockets.map((s) => s.url)).toEqual(['ws://127.0.0.1:5555']);
    expect(backend.lastSocket().binaryType).toBe('arraybuffer');
    expect(flags.previewEnabled).toBe(true);
    expect(client.streamId).toBe('job-1');

    await announce(backend, 'job-1');
    expect(backend.sockets).toHaveLength(1);

    // A new stream closes the old socket and starts over.
    backend.lastSocket().binary(packet('job-1'));
    expect(flags.hasReceivedFirstFrame).toBe(true);
    await announce(backend, 'job-2');
    expect(backend.sockets[0].closed).toBe(true);
    expect(backend.sockets).toHaveLength(2);
    expect(flags.hasReceivedFirstFrame).toBe(false);
    client.stop();
  });

  it('finds a running stream through the back end at once or one second later', async () => {
    const { backend, client } = startClient();
    backend.failing.add('get_active_preview_stream');
    client.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.sockets).toHaveLength(0);
    backend.failing.delete('get_active_preview_stream');
    backend.answers.get_active_preview_stream = 'job-9';
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.invoke).toHaveBeenCalledWith('get_preview_ws_url');
    // The address carries the run's token, which the socket server requires.
    expect(backend.sockets.map((s) => s.url)).toEqual(['ws://127.0.0.1:9877/?token=5eed0123']);
    client.stop();
  });

  it('takes only frames of its stream and draws only the newest, at most every 33 ms', async () => {
    const { backend, client, flags, frameTimestamps, canvas } = startClient();
    client.start();
    await announce(backend, 'job-1');
    const socket = backend.lastSocket();
    socket.open();

    socket.binary(packet('job-2', 1));
    socket.binary(packet('job-1', 1, 0));
    expect(flags.hasReceivedFirstFrame).toBe(false);
    expect(frameTimestamps).toHaveLength(0);

    socket.binary(packet('job-1', 1));
    socket.binary(packet('job-1', 2));
    expect(flags).toEqual({ previewStreamActive: true, previewEnabled: true, hasReceivedFirstFrame: true });
    expect(frameTimestamps).toHaveLength(2);
    await backend.runFrames();
    expect(backend.decoded.map((j) => j[0])).toEqual([2]);
    expect(backend.drawPicture).toHaveBeenCalledTimes(1);
    expect([canvas.width, canvas.height]).toEqual([160, 90]);

    // 10 ms later the next frame waits for its slot.
    await vi.advanceTimersByTimeAsync(10);
    socket.binary(packet('job-1', 3));
    await backend.runFrames();
    await backend.runFrames();
    expect(backend.drawPicture).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30);
    await backend.runFrames();
    expect(backend.decoded.map((j) => j[0])).toEqual([2, 3]);

    for (let i = 0; i < MAX_FRAME_TIMESTAMPS + 30; i++) socket.binary(packet('job-1', 4));
    expect(frameTimestamps).toHaveLength(MAX_FRAME_TIMESTAMPS);
    client.stop();
  });

  it('reconnects after 400, 600, 800 ms asking for the address each time, and from 400 again after an open', async () => {
    expect([1, 2, 3, 13, 20].map(reconnectDelay)).toEqual([400, 600, 800, 2800, 3000]);
    const { backend, client } = startClient();
    client.start();
    await announce(backend, 'job-1');
    backend.answers.get_preview_ws_url = 'ws://127.0.0.1:7000';
    const urlQueries = () => backend.invoke.mock.calls.filter(([c]) => c === 'get_preview_ws_url').length;

    backend.lastSocket().drop();
    for (const delay of [400, 600, 800]) {
      const before = backend.sockets.length;
      const queries = urlQueries();
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(backend.sockets).toHaveLength(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(backend.sockets).toHaveLength(before + 1);
      expect(urlQueries()).toBe(queries + 1);
      expect(backend.lastSocket().url).toBe('ws://127.0.0.1:7000');
      backend.lastSocket().drop();
    }
    await vi.advanceTimersByTimeAsync(1000);
    backend.lastSocket().open();
    backend.lastSocket().drop();
    const before = backend.sockets.length;
    await vi.advanceTimersByTimeAsync(400);
    expect(backend.sockets).toHaveLength(before + 1);
    client.stop();
  });

  it('stops at the end of its stream, by socket message or event, and ignores other streams ending', async () => {
    const { backend, client, flags } = startClient();
    client.start();
    await announce(backend, 'job-1');
    backend.lastSocket().binary(packet('job-1'));
    backend.lastSocket().text(JSON.stringify({ streamId: 'job-0', type: 'stream-ended' }));
    backend.lastSocket().text('not json');
    backend.lastSocket().text(JSON.stringify({ streamId: 'job-1', type: 'stream-started' }));
    expect(flags.previewStreamActive).toBe(true);
    backend.lastSocket().text(JSON.stringify({ streamId: 'job-1', type: 'stream-ended' }));
    expect(flags.previewStreamActive).toBe(false);
    expect(client.streamId).toBeNull();
    backend.lastSocket().drop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.sockets).toHaveLength(1);

    await announce(backend, 'job-2');
    backend.lastSocket().binary(packet('job-2'));
    backend.fire('preview-stream-ended', { streamId: 'job-x' });
    expect(flags.previewStreamActive).toBe(true);
    backend.fire('preview-stream-ended', { streamId: 'job-2' });
    expect(flags.previewStreamActive).toBe(false);
    expect(client.streamId).toBeNull();
    client.stop();
  });

  it('follows the preview setting until the first frame and cleans up when stopped', async () => {
    const { backend, client, flags, updates } = startClient();
    backend.setPreviewRequested(false);
    client.start();
    expect(flags.previewEnabled).toBe(false);
    backend.setPreviewRequested(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(flags.previewEnabled).toBe(true);

    await announce(backend, 'job-1');
    backend.lastSocket().binary(packet('job-1'));
    backend.setPreviewRequested(false);
    const seen = updates.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(flags.previewEnabled).toBe(true);
    expect(updates.slice(seen).some((u) => u.previewEnabled === false)).toBe(false);

    expect(backend.listenerCount('preview-stream-requested')).toBe(1);
    expect(backend.listenerCount('preview-stream-ended')).toBe(1);
    client.stop();
    expect(backend.lastSocket().closed).toBe(true);
    expect(backend.listenerCount('preview-stream-requested')).toBe(0);
    expect(backend.listenerCount('preview-stream-ended')).toBe(0);
    backend.lastSocket().drop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.sockets).toHaveLength(1);
  });
});
