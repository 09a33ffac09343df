/** The Add Task page's start values, read from the stored task form, and its fixed message texts. */

import type { OperationType } from '../builders/queueItemBuilders';
import { getTaskFormState } from './taskFormStore';

const OPERATIONS: readonly OperationType[] = ['interpolation', 'upscaling', 'restoration'];

export const MESSAGES = {
  emptyUrl: 'Paste a URL to continue.',
  ingestFailed: 'Failed to ingest URL. Check the link and try again.',
  noDuration: 'Could not determine video duration. Make sure the selected file is a valid video.',
  editorFailed: 'Failed to open video editor. Make sure the selected file is valid.',
  autoStartFailed: 'Task was queued, but auto-start failed. Start processing from Queue.',
};

const isOperation = (value: string): value is OperationType => (OPERATIONS as readonly string[]).includes(value);

/** The stored form; an operation's own fields count only when that operation was the stored one. */
export function readInitialForm() {
  const stored = getTaskFormState();
  const operationType: OperationType = isOperation(stored.operationType) ? stored.operationType : 'interpolation';
  const own = (active: boolean, value: string, fallback: string) => (active && value !== '' ? value : fallback);
  const multiplier = Number(stored.interpolationMultiplier);
  return {
    operationType,
    input: stored.input,
    output: stored.output,
    outputFilename: stored.outputFilename,
    thumbnail: stored.thumbnail,
    interpolationModel: own(operationType === 'interpolation', stored.interpolationModel, ''),
    interpolationMultiplier: operationType === 'interpolation' && stored.interpolationMultiplier !== '' && Number.isFinite(multiplier) ? multiplier : 2,
    upscaleScale: own(operationType === 'upscaling', stored.upscalingScale, '2x'),
    upscaleEngine: own(operationType === 'upscaling', stored.upscalingEngine, 'shufflecugan'),
    upscaleModel: own(operationType === 'upscaling', stored.upscalingModel, ''),
    restorationCodec: own(operationType === 'restoration', stored.restorationCodec, 'x264'),
    restorationContainer: own(operationType === 'restoration', stored.restorationContainer, '.mp4'),
    restorationEngine: own(operationType === 'restoration', stored.restorationEngine, 'dpir'),
    restorationModel: own(operationType === 'restoration', stored.restorationModel, 'denoise'),
  };
}

export type InitialForm = ReturnType<typeof readInitialForm>;
