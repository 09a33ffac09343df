/**
 * What the timeline canvas reports, turned into edits: moves, trims, splits, selection, zoom and
 * scroll; playback pauses during a drag and resumes after it; a blocked edit says why at most once
 * a second; and whether the playhead is being dragged.
 */

import { useMemo, useRef, useState } from 'react';
import { showToast } from '../../../services/toast';
import type { InteractionCallbacks } from '../canvas/InteractionHandler';
import type { PlaybackController } from '../engine/PlaybackController';
import type { EditorActions } from '../store/editorActions';
import { createThrottle } from './throttle';

const BLOCKED_TOAST_INTERVAL_MS = 1000;

export interface TimelineInteractionTargets {
  actions: EditorActions;
  controller: PlaybackController;
  /** Moves both the project playhead and the playback position. */
  seek(time: number): void;
  /** Draws the screen again after an edit that went into the history. */
  bumpHistory(): void;
}

export function useTimelineInteraction({ actions, controller, seek, bumpHistory }: TimelineInteractionTargets) {
  const [scrubbing, setScrubbing] = useState(false);
  const resumeAfterDrag = useRef(false);
  const blockedToast = useMemo(() => createThrottle(BLOCKED_TOAST_INTERVAL_MS), []);

  const callbacks: InteractionCallbacks = {
    onSeek: seek,
    onClipMove: (clipId, trackId, position, hint) => actions.moveClip(clipId, trackId, position, hint),
    onClipTrimIn: (clipId, time) => actions.trimIn(clipId, time),
    onClipTrimOut: (clipId, time) => actions.trimOut(clipId, time),
    onClipSelect: (clipId, additive) => actions.selectClip(clipId, additive),
    onClipSplit: (clipId, time) => {
      actions.splitClip(clipId, time);
      bumpHistory();
    },
    onDeselect: () => actions.deselectAll(),
    onZoom: (delta, anchor) => actions.zoom(delta, anchor),
    onScroll: (dx, dy) => actions.scroll(dx, dy),
    onDragStart: () => {
      actions.beginGesture();
      if (controller.getInfo().state === 'playing') {
        controller.pause();
        resumeAfterDrag.current = true;
      }
    },
    onDragEnd: () => {
      actions.endGesture();
      bumpHistory();
      if (resumeAfterDrag.current) {
        resumeAfterDrag.current = false;
        controller.play();
      }
    },
    onPlayheadDragStart: () => setScrubbing(true),
    onPlayheadDragEnd: () => setScrubbing(false),
    onContextMenu: () => undefined,
    onActionBlocked: (message) => blockedToast(() => showToast('danger', message)),
  };

  return { callbacks, scrubbing };
}
