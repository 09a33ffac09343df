/**
 * The live-preview client: learns which preview stream runs (announcement events and the back
 * end's active-stream query), connects to the preview socket, takes the JPEG frames of that stream
 * and draws the newest one on the canvas, at most about thirty a second. When the socket drops
 * while the stream lasts it reconnects after 400, 600, 800 ... at most 3000 ms, asking the back end
 * for the socket's address each time.
 *
 * Everything runs on the page's one thread; every callback first checks that it still belongs to
 * the current stream, so late callbacks of a replaced or ended stream do nothing.
 */

import type { EventName } from '../../bridge/events';
import type { PreviewCommandName } from '../../bridge/previewCommands';
import { decodePreviewPacket } from './previewPacket';

export interface PreviewSocket {
  binaryType: BinaryType;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  close(): void;
}

export interface DecodedPicture {
  width: number;
  height: number;
  close(): void;
}

/** What the client uses of the page and the back end; tests give their own. */
export interface LivePreviewDeps {
  listen(event: EventName, handler: (payload: unknown) => void): Promise<() => void>;
  invoke(command: PreviewCommandName): Promise<unknown>;
  createSocket(url: string): PreviewSocket;
  requestFrame(callback: () => void): void;
  decodeJpeg(jpeg: Uint8Array): Promise<DecodedPicture>;
  drawPicture(canvas: HTMLCanvasElement, picture: DecodedPicture): void;
  now(): number;
  /** Whether the user asked for the preview (the "preview-check" box, else the setting). */
  previewRequested(): boolean;
}

export interface PreviewFlags {
  previewStreamActive: boolean;
  previewEnabled: boolean;
  hasReceivedFirstFrame: boolean;
}

export interface LivePreviewView {
  canvas(): HTMLCanvasElement | null;
  /** Arrival times of the last frames, oldest first; changed in place. */
  frameTimestamps: number[];
  setFlags(flags: Partial<PreviewFlags>): void;
}

export const ANNOUNCEMENT_DELAY_MS = 100;
export const ACTIVE_STREAM_RECHECK_MS = 1000;
export const MAX_FRAME_TIMESTAMPS = 120;
export const MIN_DRAW_INTERVAL_MS = 33;
export const STUCK_DRAW_MS = 100;
export const FLAG_REPAIR_INTERVAL_MS = 200;
export const PREVIEW_SETTING_INTERVAL_MS = 500;

/** Delay before reconnect attempt `attempt` (from 1): 400, 600, 800 ... at most 3000 ms. */
export function reconnectDelay(attempt: number): number {
  return Math.min(3000, 200 + attempt * 200);
}

function streamIdOf(payload: unknown): string | null {
  if (payload && typeof payload === 'object' && typeof (payload as { streamId?: unknown }).streamId === 'string')
    return (payload as { streamId: string }).streamId;
  return null;
}

type Timer = ReturnType<typeof setTimeout>;

export class LivePreviewClient {
  private currentId: string | null = null;
  private socket: PreviewSocket | null = null;
  private reconnectTimer: Timer | null = null;
  private attempts = 0;
  private announceTimer: Timer | null = null;
  private recheckTimer: Timer | null = null;
  private intervals: ReturnType<typeof setInterval>[] = [];
  private pending: Uint8Array | null = null;
  private drawing = false;
  private lastDraw = 0;
  private firstFrame = false;
  private flags: PreviewFlags = { previewStreamActive: false, previewEnabled: false, hasReceivedFirstFrame: false };
  private unlisteners: Array<() => void> = [];
  private streamUnlisteners: Array<() => void> = [];
  private stopped = false;

  constructor(
    private readonly deps: LivePreviewDeps,
    private readonly view: LivePreviewView,
  ) {}

  start(): void {
    this.keep(
      this.deps.listen('preview-stream-requested', (payload) => {
        const id = streamIdOf(payload);
        if (id === null || id === this.currentId) return;
        const url = (payload as { wsUrl?: unknown }).wsUrl;
        if (this.announceTimer) clearTimeout(this.announceTimer);
        this.announceTimer = setTimeout(() => {
          this.announceTimer = null;
          void this.setUpStream(id, typeof url === 'string' ? url : undefined);
        }, ANNOUNCEMENT_DELAY_MS);
      }),
      this.unlisteners,
    );
    this.queryActiveStream();
    this.recheckTimer = setTimeout(() => {
      this.recheckTimer = null;
      this.queryActiveStream();
    }, ACTIVE_STREAM_RECHECK_MS);

    this.intervals.push(
      setInterval(() => {
        if (this.firstFrame && (!this.flags.hasReceivedFirstFrame || !this.flags.previewEnabled))
          this.setFlags({ hasReceivedFirstFrame: true, previewEnabled: true, previewStreamActive: true });
      }, FLAG_REPAIR_INTERVAL_MS),
    );
    const followSetting = () => {
      if (!this.firstFrame) this.setFlags({ previewEnabled: this.deps.previewRequested() });
    };
    followSetting();
    this.intervals.push(setInterval(followSetting, PREVIEW_SETTING_INTERVAL_MS));
  }

  stop(): void {
    this.stopped = true;
    for (const off of this.unlisteners.splice(0)) off();
    for (const off of this.streamUnlisteners.splice(0)) off();
    for (const timer of [this.recheckTimer, this.announceTimer, this.reconnectTimer]) if (timer) clearTimeout(timer);
    this.recheckTimer = this.announceTimer = this.reconnectTimer = null;
    for (const interval of this.intervals.splice(0)) clearInterval(interval);
    this.currentId = null;
    this.closeSocket();
  }

  /** The stream whose frames are taken now, if any. */
  get streamId(): string | null {
    return this.currentId;
  }

  private setFlags(update: Partial<PreviewFlags>): void {
    this.flags = { ...this.flags, ...update };
    this.view.setFlags(update);
  }

  private keep(pending: Promise<() => void>, into: Array<() => void>): void {
    pending.then(
      (off) => {
        if (this.stopped) off();
        else into.push(off);
      },
      () => undefined,
    );
  }

  private queryActiveStream(): void {
    this.deps.invoke('get_active_preview_stream').then(
      (id) => {
        if (typeof id === 'string' && !this.stopped) void this.setUpStream(id);
      },
      () => undefined,
    );
  }

  private closeSocket(): void {
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      try {
        socket.close();
      } catch {
        // already closed
      }
    }
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private async setUpStream(id: string, url?: string): Promise<void> {
    if (this.stopped || id === this.currentId) return;
    this.currentId = id;
    this.closeSocket();
    this.cancelReconnect();
    this.attempts = 0;
    this.pending = null;
    this.drawing = false;
    this.lastDraw = 0;
    this.firstFrame = false;
    this.setFlags({ hasReceivedFirstFrame: false, previewEnabled: true });
    for (const off of this.streamUnlisteners.splice(0)) off();

    await this.connect(id, url);
    if (this.currentId !== id) return;
    this.keep(
      this.deps.listen('preview-stream-started', (payload) => {
        if (streamIdOf(payload) === id) console.info('[preview] stream started:', id);
      }),
      this.streamUnlisteners,
    );
    this.keep(
      this.deps.listen('preview-stream-ended', (payload) => {
        if (streamIdOf(payload) === id) this.endStream(id);
      }),
      this.streamUnlisteners,
    );
  }

  private endStream(id: string): void {
    this.setFlags({ previewStreamActive: false });
    if (this.currentId === id) this.currentId = null;
    this.cancelReconnect();
  }

  private async connect(id: string, url?: string): Promise<void> {
    if (id !== this.currentId) return;
    let address = url;
    if (!address || this.attempts > 0) {
      try {
        const answer = await this.deps.invoke('get_preview_ws_url');
        address = typeof answer === 'string' ? answer : undefined;
      } catch {
        address = undefined;
      }
      if (id !== this.currentId) return;
    }
    if (!address) {
      this.scheduleReconnect(id);
      return;
    }
    let socket: PreviewSocket;
    try {
      socket = this.deps.createSocket(address);
      socket.binaryType = 'arraybuffer';
    } catch {
      this.scheduleReconnect(id);
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.attempts = 0;
      this.cancelReconnect();
    };
    socket.onmessage = (event: MessageEvent) => {
      if (this.currentId !== id) return;
      if (typeof event.data === 'string') {
        try {
          const message = JSON.parse(event.data) as { type?: unknown; streamId?: unknown };
          if (message.type === 'stream-ended' && message.streamId === id) this.endStream(id);
        } catch {
          // not JSON: ignored
        }
        return;
      }
      const packet = event.data instanceof ArrayBuffer || event.data instanceof Uint8Array ? decodePreviewPacket(event.data) : null;
      if (!packet || packet.streamId !== id) return;
      this.takeFrame(packet.jpeg);
    };
    socket.onclose = () => {
      if (this.socket === socket) this.socket = null;
      if (this.currentId === id) this.scheduleReconnect(id);
    };
    socket.onerror = () => undefined;
  }

  private scheduleReconnect(id: string): void {
    if (id !== this.currentId) return;
    this.cancelReconnect();
    this.attempts += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect(id);
    }, reconnectDelay(this.attempts));
  }

  private takeFrame(jpeg: Uint8Array): void {
    try {
      if (!this.firstFrame) {
        this.firstFrame = true;
        this.setFlags({ previewEnabled: true, hasReceivedFirstFrame: true, previewStreamActive: true });
      }
      const times = this.view.frameTimestamps;
      times.push(this.deps.now());
      if (times.length > MAX_FRAME_TIMESTAMPS) times.splice(0, times.length - MAX_FRAME_TIMESTAMPS);
      // Only the newest frame is ever drawn.
      this.pending = jpeg;
      if (!this.drawing) this.deps.requestFrame(() => void this.draw());
    } catch (error) {
      console.error('[preview] frame not taken:', error);
    }
  }

  private async draw(): Promise<void> {
    const canvas = this.view.canvas();
    if (!this.pending || !canvas || this.stopped) return;
    const now = this.deps.now();
    if (this.drawing) {
      if (this.lastDraw > 0 && now - this.lastDraw > STUCK_DRAW_MS) this.drawing = false;
      else return;
    }
    if (this.lastDraw > 0 && now - this.lastDraw < MIN_DRAW_INTERVAL_MS) {
      this.deps.requestFrame(() => void this.draw());
      return;
    }
    this.drawing = true;
    const jpeg = this.pending;
    this.pending = null;
    try {
      const picture = await this.deps.decodeJpeg(jpeg);
      try {
        if (canvas.width !== picture.width || canvas.height !== picture.height) {
          canvas.width = picture.width;
          canvas.height = picture.height;
        }
        this.deps.drawPicture(canvas, picture);
        this.lastDraw = this.deps.now();
      } finally {
        picture.close();
      }
    } catch {
      // a picture that does not decode or draw is skipped
    } finally {
      this.drawing = false;
      this.deps.requestFrame(() => void this.draw());
    }
  }
}
