/** The preview component's state unit over the frame scheduler. */

import { useEffect, useMemo, useRef } from 'react';
import { useStore } from '../../../utils/useStore';
import { useSettings } from '../../settings/useSettings';
import type { EditorProject } from '../engine/types';
import { compileStudioPlan } from '../studioGraphCompiler';
import { createStudioPlanCompileSignature } from '../studioPlanSignature';
import { setStudioPreviewViewMode, setStudioRunState } from '../store/studioSessionStore';
import { StudioPreviewScheduler } from './studioPreviewScheduler';
import { upsertStudioVariant } from './studioVariantManager';

export function useStudioPreviewFrames(project: EditorProject, { isPlayheadScrubbing }: { isPlayheadScrubbing: boolean }) {
  const { settings } = useSettings();
  const scheduler = useMemo(() => {
    const created = StudioPreviewScheduler.create();
    return created;
  }, []);
  const state = useStore(scheduler.frames);
  const signature = createStudioPlanCompileSignature(project);
  const plan = useMemo(() => {
    let compiled = compileStudioPlan(project);
    compiled = upsertStudioVariant(compiled, { id: 'baseline', name: 'Baseline', effectOverrides: {} });
    return upsertStudioVariant(compiled, { id: 'comparison', name: 'Comparison', effectOverrides: {} });
    // Recompiled only when the signature changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signature]);
  const hasClips = project.timeline.tracks.some((track) => track.clips.length > 0);
  const wasScrubbing = useRef(isPlayheadScrubbing);

  useEffect(() => {
    const stopRun = scheduler.frames.subscribe((next) => setStudioRunState(next.runState));
    return () => {
      stopRun();
      scheduler.dispose();
    };
  }, [scheduler]);

  useEffect(() => {
    setStudioPreviewViewMode(state.surface === 'live' ? 'live' : state.viewMode);
  }, [state.surface, state.viewMode]);

  useEffect(() => {
    scheduler.setScrubbing(isPlayheadScrubbing, wasScrubbing.current);
    wasScrubbing.current = isPlayheadScrubbing;
  }, [scheduler, isPlayheadScrubbing]);

  useEffect(() => {
    scheduler.setInputs(
      { plan, signature, hasClips, warmRunnerEnabled: settings.enableWarmPreviewRunner, playhead: project.playhead },
      isPlayheadScrubbing,
    );
    // The scrubbing flag is read, not watched: its changes have their own effect.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scheduler, plan, signature, hasClips, settings.enableWarmPreviewRunner, project.playhead]);

  return {
    hasClips,
    previewSurface: state.surface,
    viewMode: state.viewMode,
    leftFrameUrl: state.leftFrameUrl,
    rightFrameUrl: state.rightFrameUrl,
    isStaleComparisonFrame: state.isStaleComparisonFrame,
    isLoadingFrame: state.isLoadingFrame,
    previewDiagnostics: state.previewDiagnostics,
    runState: state.runState,
    handleSurfaceChange: (surface: 'live' | 'output') => scheduler.handleSurfaceChange(surface),
    handleViewModeChange: (mode: Parameters<StudioPreviewScheduler['handleViewModeChange']>[0]) => scheduler.handleViewModeChange(mode),
    refreshFrame: () => scheduler.refreshFrame(),
    requestFrames: scheduler.requestFrames.bind(scheduler),
  };
}
