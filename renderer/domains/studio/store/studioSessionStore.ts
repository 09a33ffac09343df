/** The studio's in-memory session: the active plan, variants, compare target, run state and preview mode. */

import { createStore } from '../../../utils/createStore';
import type { CompiledStudioPlan, StudioFramePreviewTarget, StudioVariant } from '../studioGraphTypes';

export type StudioRunState = 'idle' | 'preparing' | 'rendering' | 'ready' | 'degraded' | 'failed';
export type StudioPreviewViewMode = 'live' | 'output' | 'compare_ab' | 'compare_split' | 'compare_slider';

export interface StudioSessionState {
  activePlan: CompiledStudioPlan | null;
  activeVariantId: string | null;
  compareTarget: StudioFramePreviewTarget | null;
  variants: StudioVariant[];
  runState: StudioRunState;
  previewViewMode: StudioPreviewViewMode;
}

const DEFAULTS: StudioSessionState = {
  activePlan: null,
  activeVariantId: null,
  compareTarget: null,
  variants: [],
  runState: 'idle',
  previewViewMode: 'live',
};

const store = createStore<StudioSessionState>(DEFAULTS);

export const setActiveStudioPlan = (activePlan: CompiledStudioPlan | null) => store.update({ activePlan });
export const setStudioRunState = (runState: StudioRunState) => store.update({ runState });
export const setStudioPreviewViewMode = (previewViewMode: StudioPreviewViewMode) => store.update({ previewViewMode });
