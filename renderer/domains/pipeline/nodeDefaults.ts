/**
 * The engine and model a processing node shows while its config names none. A
 * queued step takes them, so that a node left at its defaults runs the engine
 * and model it showed instead of failing on an empty model.
 */

import {
  getDefaultRestorationModel,
  getInterpolationModelsForEngine,
  getUpscalingModelsForEngine,
  type ModelOption,
} from '../models/modelCatalog';
import type { PipelineStep } from '../processing/queue/types';

export const DEFAULT_NODE_ENGINES: Readonly<Record<string, string>> = { interpolation: 'rife', upscaling: 'shufflecugan', restoration: 'dpir' };

const preferred = (models: readonly ModelOption[]) => (models.find((model) => model.recommended) ?? models[0])?.value;

export function defaultModelFor(type: string, engine: string): string | undefined {
  if (type === 'upscaling') return preferred(getUpscalingModelsForEngine(engine));
  if (type === 'interpolation') return preferred(getInterpolationModelsForEngine(engine));
  if (type === 'restoration') return getDefaultRestorationModel(engine) || 'denoise';
  return undefined;
}

export function withShownDefaults(steps: readonly PipelineStep[]): PipelineStep[] {
  return steps.map((step) => {
    const engine = DEFAULT_NODE_ENGINES[step.type];
    if (!engine) return step;
    const next = { ...step, engine: step.engine || engine };
    if (!next.model) {
      const model = defaultModelFor(step.type, next.engine);
      if (model) next.model = model;
    }
    return next;
  });
}
