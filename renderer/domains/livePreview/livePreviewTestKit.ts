/** A fake back end, socket factory, animation frames and decoder for the live-preview tests. */

import { vi } from 'vitest';
import type { DecodedPicture, LivePreviewDeps, PreviewSocket } from './livePreviewClient';

export class FakeSocket implements PreviewSocket {
  binaryType: BinaryType = 'blob';
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  closed = false;
  constructor(readonly url: string) {}
  close(): void {
    this.closed = true;
  }
  open(): void {
    this.onopen?.(new Event('open'));
  }
  text(data: string): void {
    this.onmessage?.({ data } as MessageEvent);
  }
  binary(bytes: Uint8Array): void {
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    this.onmessage?.({ data: buffer } as MessageEvent);
  }
  drop(): void {
    this.onerror?.(new Event('error'));
    this.onclose?.({} as CloseEvent);
  }
}

/** A packet for `streamId` with `frame` as its number and a fake picture of `size` bytes. */
export function packet(streamId: string, frame = 1, size = 20): Uint8Array {
  const id = new TextEncoder().encode(streamId);
  const out = new Uint8Array(2 + id.length + 8 + size);
  out[0] = id.length >> 8;
  out[1] = id.length & 0xff;
  out.set(id, 2);
  out[2 + id.length + 7] = frame & 0xff;
  out.fill(frame & 0xff, 10 + id.length);
  return out;
}

export function fakePreviewBackend() {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const sockets: FakeSocket[] = [];
  const frames: Array<() => void> = [];
  const answers: Record<string, unknown> = { get_active_preview_stream: null, get_preview_ws_url: 'ws://127.0.0.1:9877/?token=5eed0123' };
  const failing = new Set<string>();
  let requested = true;

  const invoke = vi.fn(async (command: string) => {
    if (failing.has(command)) throw 'failed';
    return answers[command];
  });
  const decoded: Uint8Array[] = [];
  const drawPicture = vi.fn();
  const deps: LivePreviewDeps = {
    listen: async (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
    invoke,
    createSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    requestFrame: (callback) => {
      frames.push(callback);
    },
    decodeJpeg: async (jpeg): Promise<DecodedPicture> => {
      decoded.push(jpeg);
      return { width: 160, height: 90, close: vi.fn() };
    },
    drawPicture,
    now: () => Date.now(),
    previewRequested: () => requested,
  };
  return {
    deps,
    invoke,
    sockets,
    decoded,
    drawPicture,
    answers,
    failing,
    setPreviewRequested: (value: boolean) => {
      requested = value;
    },
    fire: (event: string, payload: unknown) => {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    },
    listenerCount: (event: string) => handlers.get(event)?.size ?? 0,
    /** Runs the animation-frame callbacks requested so far (and lets their promises settle). */
    runFrames: async () => {
      const due = frames.splice(0);
      for (const callback of due) callback();
      await Promise.resolve();
      await Promise.resolve();
      await Promise.resolve();
    },
    pendingFrames: () => frames.length,
    lastSocket: () => sockets[sockets.length - 1],
  };
}
