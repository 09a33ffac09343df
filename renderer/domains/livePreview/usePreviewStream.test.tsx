// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals, installFakeShellApi } from '../../test/fakeShell';
import { usePreviewStream as useTelemetryPreview } from './previewStream';
import { installLivePreview, usePreviewStream } from './usePreviewStream';
import { packet } from './livePreviewTestKit';

class BrowserSocket {
  static made: BrowserSocket[] = [];
  binaryType = 'blob';
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    BrowserSocket.made.push(this);
  }
  close() {
    this.closed = true;
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  BrowserSocket.made = [];
  vi.stubGlobal('WebSocket', BrowserSocket);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('usePreviewStream over the shell', () => {
  it('connects to the announced stream and reports its first frame', async () => {
    const shell = installFakeShellApi();
    installFakeInternals(async (cmd) => (cmd === 'get_preview_ws_url' ? 'ws://127.0.0.1:9877/?token=5eed0123' : null));
    const { result, unmount } = renderHook(() => usePreviewStream());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(result.current.hasReceivedFirstFrame).toBe(false);
    await act(async () => {
      shell.fire('preview-stream-requested', { streamId: 'job-1', wsUrl: 'ws://127.0.0.1:9877/?token=5eed0123' });
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(BrowserSocket.made.map((s) => s.url)).toEqual(['ws://127.0.0.1:9877/?token=5eed0123']);
    const bytes = packet('job-1');
    await act(async () => {
      BrowserSocket.made[0].onmessage?.({ data: bytes.buffer });
    });
    expect(result.current.hasReceivedFirstFrame).toBe(true);
    expect(result.current.previewStreamActive).toBe(true);
    expect(result.current.frameTimestamps).toHaveLength(1);
    unmount();
    expect(BrowserSocket.made[0].closed).toBe(true);
  });

  it('is what the processing telemetry uses once installed', () => {
    installFakeShellApi();
    installFakeInternals();
    installLivePreview();
    const { result } = renderHook(() => useTelemetryPreview());
    expect(result.current.attachCanvas).toBeTypeOf('function');
    expect(result.current.frameTimestamps).toEqual([]);
  });
});
