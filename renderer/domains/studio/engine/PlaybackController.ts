/**
 * Timeline playback: a transport clock advanced on every animation frame gives
 * the position; the top visible video clip's source is shown in a pooled video
 * element kept close to the clock.
 */

import { toAssetUrl } from '../../../frontendCommandBridge';
import { createStore } from '../../../utils/createStore';
import { getAsset, getTopVideoClipAtTime } from './TimelineEngine';
import type { EditorProject, PlaybackInfo, PlaybackState } from './types';

export const FRAME_STEP = 1 / 30;
export const MAX_SHUTTLE = 4;
const TIGHT_DRIFT = 0.05;
const LOOSE_DRIFT = 0.5;

export interface PlaybackClock {
  now(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
}

const browserClock: PlaybackClock = {
  now: () => performance.now(),
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
};

export class PlaybackController {
  private state: PlaybackState = 'stopped';
  private time = 0;
  private speed = 0;
  private project: EditorProject | null = null;
  private container: HTMLElement | null = null;
  private readonly pool = new Map<string, HTMLVideoElement>();
  private activeAsset: string | null = null;
  private readonly pendingSeeks = new Map<string, number>();
  /** Position, state and shuttle speed as last reported. */
  private readonly info = createStore<PlaybackInfo>({ state: 'stopped', currentTime: 0, shuttleSpeed: 0 });
  private lastFrame: number | null = null;
  private frameHandle: number | null = null;
  private assetJustChanged = false;

  constructor(
    private readonly clock: PlaybackClock = browserClock,
    private readonly sourceUrl: (path: string) => string = toAssetUrl,
  ) {}

  getInfo(): PlaybackInfo {
    return { state: this.state, currentTime: this.time, shuttleSpeed: this.speed };
  }

  subscribe(listener: (info: PlaybackInfo) => void): () => void {
    return this.info.subscribe(listener);
  }

  private notify(): void {
    this.info.update(this.getInfo());
  }

  private duration(): number {
    const duration = this.project?.timeline.duration;
    return typeof duration === 'number' && Number.isFinite(duration) ? duration : Infinity;
  }

  private clamp(time: number): number {
    return Math.min(this.duration(), Math.max(0, time));
  }

  setProject(project: EditorProject | null): void {
    this.project = project;
    const used = new Set(project?.timeline.tracks.flatMap((track) => track.clips.map((clip) => clip.assetId)) ?? []);
    for (const [assetId, element] of this.pool) {
      if (used.has(assetId)) continue;
      this.dispose(element);
      this.pool.delete(assetId);
      this.pendingSeeks.delete(assetId);
      if (this.activeAsset === assetId) this.activeAsset = null;
    }
    if (this.state !== 'playing') this.sync();
  }

  mount(container: HTMLElement): void {
    this.container = container;
    this.sync();
  }

  unmount(): void {
    this.stop();
    for (const element of this.pool.values()) this.dispose(element);
    this.pool.clear();
    this.pendingSeeks.clear();
    this.activeAsset = null;
    this.container = null;
  }

  private dispose(element: HTMLVideoElement): void {
    element.pause();
    element.removeAttribute('src');
    element.load();
    element.remove();
  }

  private startTicking(): void {
    this.lastFrame = this.clock.now();
    if (this.frameHandle === null) this.frameHandle = this.clock.requestFrame(this.tick);
  }

  private stopTicking(): void {
    if (this.frameHandle !== null) this.clock.cancelFrame(this.frameHandle);
    this.frameHandle = null;
    this.lastFrame = null;
  }

  private readonly tick = () => {
    this.frameHandle = null;
    if (this.state !== 'playing') return;
    const now = this.clock.now();
    const dt = this.lastFrame === null ? 0 : (now - this.lastFrame) / 1000;
    this.lastFrame = now;
    this.time = this.clamp(this.time + dt * this.speed);
    if (this.time <= 0 && this.speed < 0) {
      this.halt(0);
      return;
    }
    if (this.time >= this.duration()) {
      this.halt(this.duration());
      return;
    }
    this.sync();
    this.notify();
    this.frameHandle = this.clock.requestFrame(this.tick);
  };

  private halt(time: number): void {
    this.time = time;
    this.state = 'paused';
    this.speed = 0;
    this.stopTicking();
    this.activeElement()?.pause();
    this.notify();
  }

  private activeElement(): HTMLVideoElement | undefined {
    return this.activeAsset ? this.pool.get(this.activeAsset) : undefined;
  }

  play(): void {
    if (this.state === 'playing') return;
    this.state = 'playing';
    this.speed = 1;
    this.startTicking();
    this.notify();
  }

  pause(): void {
    if (this.state !== 'playing') return;
    if (this.lastFrame !== null) this.time = this.clamp(this.time + ((this.clock.now() - this.lastFrame) / 1000) * this.speed);
    const clip = this.project ? getTopVideoClipAtTime(this.project, this.time) : undefined;
    const element = this.activeElement();
    if (clip && element && clip.assetId === this.activeAsset && Number.isFinite(element.currentTime)) {
      this.time = this.clamp(clip.position + (element.currentTime - clip.inPoint));
    }
    this.state = 'paused';
    this.speed = 0;
    this.stopTicking();
    this.sync();
    this.activeElement()?.pause();
    this.notify();
  }

  togglePlayPause(): void {
    if (this.state === 'playing') this.pause();
    else this.play();
  }

  stop(): void {
    this.state = 'stopped';
    this.speed = 0;
    this.time = 0;
    this.stopTicking();
    this.activeElement()?.pause();
    this.sync();
    this.notify();
  }

  seek(time: number): void {
    this.time = this.clamp(time);
    if (this.lastFrame !== null) this.lastFrame = this.clock.now();
    this.sync();
    this.notify();
  }

  stepFrame(direction: 1 | -1): void {
    this.time = this.clamp(this.time + direction * FRAME_STEP);
    if (this.state === 'playing') {
      this.state = 'paused';
      this.speed = 0;
      this.stopTicking();
    }
    this.sync();
    this.notify();
  }

  shuttle(speed: number): void {
    this.speed = Math.max(-MAX_SHUTTLE, Math.min(MAX_SHUTTLE, speed));
    if (this.speed === 0) {
      if (this.state === 'playing') {
        this.state = 'paused';
        this.stopTicking();
        this.activeElement()?.pause();
      }
    } else if (this.state !== 'playing') {
      this.state = 'playing';
      this.startTicking();
    }
    this.notify();
  }

  jklShuttle(key: 'j' | 'k' | 'l'): void {
    if (key === 'k') {
      if (this.state === 'playing') this.pause();
      return;
    }
    const direction = key === 'j' ? -1 : 1;
    if (this.speed === 0 || Math.sign(this.speed) !== direction) this.shuttle(direction);
    else this.shuttle(this.speed + direction);
  }

  private sync(): void {
    if (!this.container || !this.project) return;
    const clip = getTopVideoClipAtTime(this.project, this.time);
    const asset = clip ? getAsset(this.project, clip.assetId) : undefined;
    if (!clip || !asset || asset.type !== 'video') {
      for (const element of this.pool.values()) {
        element.style.visibility = 'hidden';
        element.pause();
      }
      this.activeAsset = null;
      return;
    }
    const sourceTime = Math.min(clip.outPoint - 0.001, Math.max(clip.inPoint, clip.inPoint + (this.time - clip.position)));
    const element = this.pool.get(asset.id) ?? this.createElement(asset.id, asset.filePath);
    for (const [id, other] of this.pool) {
      if (id === asset.id) continue;
      other.style.visibility = 'hidden';
      other.muted = true;
      other.pause();
    }
    element.style.visibility = 'visible';
    if (this.activeAsset !== asset.id) this.assetJustChanged = true;
    this.activeAsset = asset.id;
    element.muted = this.speed !== 1;
    element.volume = 1;
    const playing = this.state === 'playing';
    const tolerance = this.assetJustChanged || !playing || this.speed !== 1 ? TIGHT_DRIFT : LOOSE_DRIFT;
    this.assetJustChanged = false;
    if (element.readyState >= 1) {
      if (Math.abs(element.currentTime - sourceTime) > tolerance) {
        try {
          element.currentTime = sourceTime;
        } catch {
          this.pendingSeeks.set(asset.id, sourceTime);
        }
      }
    } else {
      this.pendingSeeks.set(asset.id, sourceTime);
    }
    if (playing && element.paused) {
      void Promise.resolve(element.play()).catch(() => {
        element.muted = true;
        void Promise.resolve(element.play()).catch(() => undefined);
      });
    } else if (!playing && !element.paused) {
      element.pause();
    }
  }

  private createElement(assetId: string, path: string): HTMLVideoElement {
    const element = document.createElement('video');
    Object.assign(element.style, { position: 'absolute', top: '0', left: '0', width: '100%', height: '100%', objectFit: 'contain' });
    element.crossOrigin = 'anonymous';
    element.preload = 'auto';
    element.playsInline = true;
    element.dataset.assetId = assetId;
    element.addEventListener('loadedmetadata', () => {
      const pending = this.pendingSeeks.get(assetId);
      if (pending === undefined) return;
      try {
        element.currentTime = pending;
        this.pendingSeeks.delete(assetId);
      } catch {
        // stays pending
      }
    });
    this.pool.set(assetId, element);
    this.container!.appendChild(element);
    let source = path;
    try {
      source = this.sourceUrl(path);
    } catch {
      source = path;
    }
    element.src = source;
    return element;
  }
}
