/**
 * The Add Task page's persisted form ("tavro-task-form"): every field a text,
 * stored whole on every change. The store instance lives in stores/taskFormStore,
 * which project sessions also read and write; this module gives the page the
 * full record with its defaults.
 */

import * as base from '../../../stores/taskFormStore';
import type { StoreListener } from '../../../utils/createStore';

export interface TaskFormState {
  input: string;
  output: string;
  outputFilename: string;
  thumbnail: string;
  operationType: string;
  interpolationModel: string;
  interpolationMultiplier: string;
  upscalingEngine: string;
  upscalingScale: string;
  upscalingModel: string;
  restorationCodec: string;
  restorationContainer: string;
  restorationEngine: string;
  restorationModel: string;
}

export const TASK_FORM_STORAGE_KEY = base.TASK_FORM_STORAGE_KEY;

export const DEFAULT_TASK_FORM: TaskFormState = {
  input: '',
  output: '',
  outputFilename: '',
  thumbnail: '',
  operationType: 'upscaling',
  interpolationModel: '',
  interpolationMultiplier: '2',
  upscalingEngine: '',
  upscalingScale: '',
  upscalingModel: '',
  restorationCodec: '',
  restorationContainer: '',
  restorationEngine: '',
  restorationModel: '',
};

const FIELDS = Object.keys(DEFAULT_TASK_FORM) as (keyof TaskFormState)[];

function complete(stored: base.TaskFormState): TaskFormState {
  const state = { ...DEFAULT_TASK_FORM };
  for (const field of FIELDS) {
    const value = stored[field];
    if (typeof value === 'string') state[field] = value;
  }
  return state;
}

let lastStored: base.TaskFormState | null = null;
let lastState: TaskFormState = DEFAULT_TASK_FORM;

/** The stored form over the defaults; the same object until the store changes. */
export function getTaskFormState(): TaskFormState {
  const stored = base.getTaskFormState();
  if (stored !== lastStored) {
    lastStored = stored;
    lastState = complete(stored);
  }
  return lastState;
}

/** Merges a patch; nothing happens when every field already holds its value. */
export function updateTaskForm(patch: Partial<TaskFormState>): void {
  base.updateTaskForm(patch);
}

export function resetTaskForm(): void {
  base.updateTaskForm({ ...DEFAULT_TASK_FORM });
}

export function subscribeTaskForm(listener: StoreListener<TaskFormState>): () => void {
  return base.subscribeTaskForm(() => listener(getTaskFormState()));
}
