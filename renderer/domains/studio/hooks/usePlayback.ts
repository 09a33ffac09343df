/** One playback controller per editor screen, wired to the store and the canvas playhead. */

import { useEffect, useMemo, useRef, type MutableRefObject } from 'react';
import type { TimelineRendererEngine } from '../canvas/TimelineRenderer';
import { PlaybackController } from '../engine/PlaybackController';
import type { EditorProject } from '../engine/types';
import { setPlaybackAndPlayhead } from '../store/editorStore';

export const STORE_WRITE_INTERVAL_MS = 50;

export function usePlayback(
  project: EditorProject | null,
  container: HTMLElement | null,
  rendererRef: MutableRefObject<TimelineRendererEngine | null>,
) {
  const controller = useMemo(() => new PlaybackController(), []);
  const lastWrite = useRef(0);

  useEffect(() => {
    const stop = controller.subscribe((info) => {
      rendererRef.current?.setPlayheadOverride(info.state === 'playing' ? info.currentTime : null);
      const now = performance.now();
      if (info.state === 'playing' && now - lastWrite.current < STORE_WRITE_INTERVAL_MS) return;
      lastWrite.current = now;
      setPlaybackAndPlayhead(info);
    });
    return () => {
      stop();
      controller.unmount();
    };
  }, [controller, rendererRef]);

  useEffect(() => {
    if (container) controller.mount(container);
  }, [controller, container]);

  useEffect(() => {
    controller.setProject(project);
    if (!project) return;
    const info = controller.getInfo();
    if (info.state !== 'playing' && Math.abs(project.playhead - info.currentTime) > 0.001) controller.seek(project.playhead);
  }, [controller, project]);

  return controller;
}
