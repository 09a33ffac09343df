/** The Add Task page's form: the fields that outlive a page change. */

import { createStore, type StoreListener } from '../utils/createStore';

export interface TaskFormState {
  input: string;
  output: string;
  outputFilename: string;
  thumbnail: string;
  operationType: string;
  [member: string]: unknown;
}

export const TASK_FORM_STORAGE_KEY = 'tavro-task-form';

export const DEFAULT_TASK_FORM_STATE: TaskFormState = {
  input: '',
  output: '',
  outputFilename: '',
  thumbnail: '',
  operationType: 'upscaling',
};

const taskFormStore = createStore<TaskFormState>(DEFAULT_TASK_FORM_STATE, { storageKey: TASK_FORM_STORAGE_KEY });

export function getTaskFormState(): TaskFormState {
  return taskFormStore.get();
}

export function updateTaskForm(patch: Partial<TaskFormState>): void {
  taskFormStore.update(patch);
}

export function subscribeTaskForm(listener: StoreListener<TaskFormState>): () => void {
  return taskFormStore.subscribe(listener);
}
