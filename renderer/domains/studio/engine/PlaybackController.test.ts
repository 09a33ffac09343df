// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { PlaybackController, type PlaybackClock } from './PlaybackController';
import * as engine from './TimelineEngine';
import type { EditorProject } from './types';

/** A clock whose frames the test runs by hand. */
function manualClock() {
  let now = 0;
  let queued: (() => void) | null = null;
  const clock: PlaybackClock = {
    now: () => now,
    requestFrame: (callback) => {
      queued = callback;
      return 1;
    },
    cancelFrame: () => {
      queued = null;
    },
  };
  const advance = (ms: number) => {
    now += ms;
    const run = queued;
    queued = null;
    run?.();
  };
  return { clock, advance };
}

function project(): EditorProject {
  let p = engine.addAsset(engine.initFullProject(), { id: 'a', filePath: '/a.mp4', type: 'video', duration: 10, label: 'a' });
  p = engine.addAsset(p, { id: 'b', filePath: '/b.mp4', type: 'video', duration: 10, label: 'b' });
  p = engine.addClip(p, p.timeline.tracks[1]!.id, 'a', 0, 0, 2);
  p = engine.addClip(p, p.timeline.tracks[2]!.id, 'b', 0, 0, 2);
  p = engine.addClip(p, p.timeline.tracks[1]!.id, 'a', 3, 5, 6);
  return p;
}

function mounted() {
  const { clock, advance } = manualClock();
  const controller = new PlaybackController(clock, (path) => path);
  const container = document.createElement('div');
  controller.setProject(project());
  controller.mount(container);
  const visible = () =>
    [...container.querySelectorAll('video')].filter((v) => v.style.visibility === 'visible').map((v) => v.dataset.assetId);
  return { controller, advance, container, visible };
}

beforeEach(() => {
  // jsdom has no media playback.
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
});

describe('playback controller', () => {
  it('plays to the end and pauses exactly at the duration', () => {
    const { controller, advance } = mounted();
    controller.play();
    for (let i = 0; i < 10; i += 1) advance(500);
    expect(controller.getInfo()).toEqual({ state: 'paused', currentTime: 4, shuttleSpeed: 0 });
  });

  it('plays backward with J and pauses at 0', () => {
    const { controller, advance } = mounted();
    controller.seek(1);
    controller.jklShuttle('j');
    advance(600);
    advance(600);
    expect(controller.getInfo()).toEqual({ state: 'paused', currentTime: 0, shuttleSpeed: 0 });
  });

  it('shuttles with L up to four times, J reverses, K pauses', () => {
    const { controller } = mounted();
    const speeds: number[] = [];
    for (const key of ['l', 'l', 'l', 'l', 'l', 'j'] as const) {
      controller.jklShuttle(key);
      speeds.push(controller.getInfo().shuttleSpeed);
    }
    expect(speeds).toEqual([1, 2, 3, 4, 4, -1]);
    controller.jklShuttle('k');
    expect(controller.getInfo().state).toBe('paused');
  });

  it('steps one thirtieth of a second and pauses playback', () => {
    const { controller } = mounted();
    controller.seek(1);
    controller.play();
    controller.stepFrame(1);
    expect(controller.getInfo().currentTime).toBeCloseTo(1.0333, 4);
    expect(controller.getInfo().state).toBe('paused');
  });

  it('shows the top visible clip, hides everything in a gap and falls back to a lower lane when the top is hidden', () => {
    const { controller, visible } = mounted();
    controller.seek(1);
    expect(visible()).toEqual(['a']);
    controller.seek(2.5);
    expect(visible()).toEqual([]);
    const p = project();
    controller.setProject(engine.updateTrack(p, p.timeline.tracks[1]!.id, { muted: true }));
    controller.seek(1);
    expect(visible()).toEqual(['b']);
  });

  it('mutes the video at speeds other than 1', () => {
    const { controller, container } = mounted();
    controller.seek(1);
    controller.shuttle(2);
    controller.seek(1.1);
    expect(container.querySelector<HTMLVideoElement>('video[data-asset-id="a"]')!.muted).toBe(true);
  });

  it('drops the elements of assets no clip uses any more', () => {
    const { controller, container } = mounted();
    controller.seek(1);
    const p = project();
    controller.setProject(engine.removeAsset(p, 'a'));
    expect(container.querySelector('video[data-asset-id="a"]')).toBeNull();
  });
});
