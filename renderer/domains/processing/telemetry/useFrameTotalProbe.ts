/**
 * The expected frame total of the item being processed: its resume counts
 * when it has them, else worked out from the source's duration and frame rate
 * (times the interpolation factor), probed again until a total is known. The
 * estimate is only a first figure: the job's log gives the frames it will
 * write once it knows them, and that total replaces it.
 */

import { useEffect } from 'react';
import { readMediaInfo } from '../../../bridge/processingCommands';
import { firstNumber, type MediaFacts } from '../queue/mediaFacts';
import type { QueueItem } from '../queue/types';
import { getProgressState, updateProgressState } from './progressStore';
import { resumeBaseFrame } from './resumeMapping';

export const FRAME_PROBE_MS = 5000;

export function useFrameTotalProbe(trackedItem: QueueItem | null, setFrame: (frame: number) => void, setTotal: (total: number) => void): void {
  useEffect(() => {
    const item = trackedItem;
    if (!item) return;
    let cancelled = false;
    let timer: ReturnType<typeof setInterval> | undefined;
    const probe = async () => {
      try {
        if ((item.resumeTotalFrames ?? 0) > 0) {
          updateProgressState({ totalFrames: item.resumeTotalFrames! });
          setTotal(item.resumeTotalFrames!);
        }
        // The kept frames are where a resumed item's counter starts; a counter already past them stays.
        const done = resumeBaseFrame(item);
        if (done > getProgressState().currentFrame) {
          updateProgressState({ currentFrame: done });
          setFrame(done);
        }
        if (getProgressState().totalFrames > 0) {
          if (timer !== undefined) clearInterval(timer);
          timer = undefined;
          return;
        }
        const facts = await readMediaInfo<MediaFacts>(item.inputVideo);
        // The job's own total (the frames it will write) may have come meanwhile: it stays.
        if (cancelled || getProgressState().totalFrames > 0) return;
        const duration = facts?.raw?.duration_seconds;
        if (typeof duration !== 'number' || !facts?.frameRate) return;
        const rate = firstNumber(facts.frameRate) ?? 30;
        const multiplier = item.type === 'interpolation' ? item.interpolationMultiplier || 2 : 1;
        const total = Math.ceil(duration * rate * multiplier);
        if (total > 0) {
          updateProgressState({ totalFrames: total });
          setTotal(total);
        }
      } catch {
        // the next probe may succeed
      }
    };
    void probe();
    timer = setInterval(() => void probe(), FRAME_PROBE_MS);
    return () => {
      cancelled = true;
      if (timer !== undefined) clearInterval(timer);
    };
  }, [trackedItem?.id, setFrame, setTotal]); // eslint-disable-line react-hooks/exhaustive-deps
}

