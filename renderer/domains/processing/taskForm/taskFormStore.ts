/**
 * The Add Task page's persisted form ("tavro-task-form"): every field a text,
 * stored whole on every change. The page and project sessions read and write
 * this one record.
 */

import { createStore, type StoreListener } from '../../../utils/createStore';
import { deriveStore } from '../../../utils/deriveStore';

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

export const TASK_FORM_STORAGE_KEY = 'tavro-task-form';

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

const taskFormStore = createStore<TaskFormState>(DEFAULT_TASK_FORM, { storageKey: TASK_FORM_STORAGE_KEY });

const FIELDS = Object.keys(DEFAULT_TASK_FORM) as (keyof TaskFormState)[];

/** Every field a text: a stored value of another kind gives the default. */
function complete(stored: Readonly<Record<keyof TaskFormState, unknown>>): TaskFormState {
  const state = { ...DEFAULT_TASK_FORM };
  for (const field of FIELDS) {
    const value = stored[field];
    if (typeof value === 'string') state[field] = value;
  }
  return state;
}

/** The completed form of the stored record, so that a reader gets the same object until the store changes. */
const completedForm = deriveStore(taskFormStore, (stored) => stored, complete);

/** The stored form over the defaults; the same object until the store changes. */
export function getTaskFormState(): TaskFormState {
  return completedForm.get();
}

/** Merges a patch; nothing happens when every field already holds its value. */
export function updateTaskForm(patch: Partial<TaskFormState>): void {
  taskFormStore.update(patch);
}

export function resetTaskForm(): void {
  taskFormStore.update({ ...DEFAULT_TASK_FORM });
}

export function subscribeTaskForm(listener: StoreListener<TaskFormState>): () => void {
  return taskFormStore.subscribe(() => listener(getTaskFormState()));
}
