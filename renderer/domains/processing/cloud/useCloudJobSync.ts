/**
 * Follows the queue's current cloud job record live and feeds the processing
 * statistics: mounted once at the root of the main window.
 */

import { useCallback, useEffect, useRef, useState } from 'react';
import { getQueueState, subscribeQueue } from '../queue/queueStore';
import type { QueueItem } from '../queue/types';
import type { ProcessingStage } from '../telemetry/records';
import { getJobFromDatabase } from './cloudDatabase';
import { isStoppedStatus, readCloudJobFields } from './cloudJobRecord';
import { CloudJobSyncTracker, SNAPSHOT_LINE_INTERVAL_MS, type CloudJobSyncTarget } from './cloudJobSyncTracker';

/** How often the tracked job's record is read again. */
export const CLOUD_JOB_WATCH_INTERVAL_MS = 1000;

export interface CloudJobSyncState {
  activeCloudJobId: string | null;
  setActiveCloudJobId: (jobId: string | null) => void;
}

const trimmedId = (value: string | null | undefined) => (value && value.trim() !== '' ? value : null);

export function useCloudJobSync(
  _currentItem: QueueItem | null,
  pushStats: CloudJobSyncTarget['pushStats'],
  pushFps: (fps: number) => void,
  pushStage: (stage: ProcessingStage) => void,
  setCurrentFrame: (frame: number) => void,
  setTotalFrames: (total: number) => void,
): CloudJobSyncState {
  const targetRef = useRef<CloudJobSyncTarget>({ pushStats, pushFps, pushStage, setCurrentFrame, setTotalFrames });
  targetRef.current = { pushStats, pushFps, pushStage, setCurrentFrame, setTotalFrames };
  const trackerRef = useRef<CloudJobSyncTracker | null>(null);
  if (trackerRef.current === null) {
    trackerRef.current = new CloudJobSyncTracker({
      pushStats: (patch) => targetRef.current.pushStats(patch),
      pushFps: (fps) => targetRef.current.pushFps(fps),
      pushStage: (stage) => targetRef.current.pushStage(stage),
      setCurrentFrame: (frame) => targetRef.current.setCurrentFrame(frame),
      setTotalFrames: (total) => targetRef.current.setTotalFrames(total),
    });
  }
  const [activeCloudJobId, setTracked] = useState<string | null>(() => trimmedId(getQueueState().currentJobId));

  useEffect(() => {
    let last = getQueueState().currentJobId;
    return subscribeQueue((state) => {
      if (state.currentJobId === last) return;
      last = state.currentJobId;
      setTracked(trimmedId(state.currentJobId));
    });
  }, []);

  useEffect(() => {
    const tracker = trackerRef.current!;
    tracker.track(activeCloudJobId);
    if (!activeCloudJobId) return undefined;
    let alive = true;
    let reading = false;
    let ended = false;
    const read = () => {
      if (reading || ended) return;
      reading = true;
      getJobFromDatabase(activeCloudJobId)
        .then((record) => {
          if (!alive || tracker.trackedJobId !== activeCloudJobId) return;
          tracker.apply(record);
          // A job in its final state changes no more: the record is not read again.
          const status = readCloudJobFields(record).status;
          ended = status === 'completed' || status === 'failed' || isStoppedStatus(status);
        })
        .catch(() => undefined)
        .finally(() => {
          reading = false;
        });
    };
    read();
    const watch = setInterval(read, CLOUD_JOB_WATCH_INTERVAL_MS);
    const check = setInterval(() => tracker.check(), SNAPSHOT_LINE_INTERVAL_MS);
    return () => {
      alive = false;
      clearInterval(watch);
      clearInterval(check);
    };
  }, [activeCloudJobId]);

  const setActiveCloudJobId = useCallback((jobId: string | null) => setTracked(trimmedId(jobId)), []);
  return { activeCloudJobId, setActiveCloudJobId };
}
