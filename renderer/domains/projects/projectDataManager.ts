/**
 * What the front end remembers per project file: the project's queue and a
 * few page fields, kept in web storage under the project's path, and the list
 * of recently opened projects.
 */

import { getNavigationState, updateNavigation } from '../../stores/navigationStore';
import { getQueueState, normalizeInterruptedQueueSnapshot, STOP_CLEARED, type QueueItem, updateQueueState } from '../processing/queue/queueStore';
import { getTaskFormState, updateTaskForm, type TaskFormState } from '../processing/taskForm/taskFormStore';
import { readRecentProjects, writeRecentProjects } from '../../services/projects/recentProjects';

export interface QueueRuntimeFlags {
  currentJobId: string | null;
  stopped: boolean;
  stopFlag: boolean;
  keepPartialFile: boolean;
}

export interface ProjectData {
  projectPath: string;
  queueItems: QueueItem[];
  queueRuntime?: QueueRuntimeFlags;
  pageStates: Record<string, unknown>;
  /** ISO 8601 time of the last save. */
  lastAccessed: string;
}

export const PROJECTS_DATA_STORAGE_KEY = 'tavro-projects-data';
/** Records kept at most; past it the least recently saved ones are dropped. */
export const MAX_PROJECT_RECORDS = 50;
/** Entries the recent list keeps. */
export const MAX_RECENT_PROJECTS = 10;

/** Page fields saved with a project, by key, with the task-form member each one holds. */
const TASK_FORM_PAGE_STATES: [string, keyof TaskFormState][] = [
  ['addtask-input', 'input'],
  ['addtask-output', 'output'],
  ['addtask-operation-type', 'operationType'],
  ['addtask-output-filename', 'outputFilename'],
  ['addtask-thumbnail', 'thumbnail'],
];
const TAB_PAGE_STATE = 'currentTab';

const isEmptyValue = (value: unknown) => value === undefined || value === null || value === '';

function readAll(): Record<string, ProjectData> {
  try {
    const text = window.localStorage.getItem(PROJECTS_DATA_STORAGE_KEY);
    if (!text) return {};
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
    return value as Record<string, ProjectData>;
  } catch {
    return {};
  }
}

/** Keeps the newest records by their last save; records without a readable time count as oldest. */
function bounded(records: Record<string, ProjectData>): Record<string, ProjectData> {
  const paths = Object.keys(records);
  if (paths.length <= MAX_PROJECT_RECORDS) return records;
  const time = (path: string) => Date.parse(records[path]?.lastAccessed ?? '') || 0;
  const kept = new Set([...paths].sort((a, b) => time(b) - time(a)).slice(0, MAX_PROJECT_RECORDS));
  return Object.fromEntries(paths.filter((path) => kept.has(path)).map((path) => [path, records[path]!]));
}

export const projectDataManager = {
  getProjectData(path: string): ProjectData | null {
    if (!path) return null;
    return readAll()[path] ?? null;
  },

  /** Merges the partial record into the path's record and stores the map; a refused write throws. */
  saveProjectData(path: string, partial: Partial<ProjectData>): void {
    if (!path) return;
    const records = readAll();
    const now = new Date().toISOString();
    const current: ProjectData = records[path] ?? { projectPath: path, queueItems: [], pageStates: {}, lastAccessed: now };
    records[path] = { ...current, ...partial, lastAccessed: now };
    window.localStorage.setItem(PROJECTS_DATA_STORAGE_KEY, JSON.stringify(bounded(records)));
  },

  /** Saves the queue, its run flags and the page fields into the project's record. */
  saveSessionToProject(path: string): void {
    if (!path) return;
    const queue = getQueueState();
    const form = getTaskFormState();
    const pageStates: Record<string, unknown> = {};
    for (const [key, member] of TASK_FORM_PAGE_STATES) {
      if (!isEmptyValue(form[member])) pageStates[key] = form[member];
    }
    const { currentTab } = getNavigationState();
    if (!isEmptyValue(currentTab)) pageStates[TAB_PAGE_STATE] = currentTab;
    this.saveProjectData(path, {
      queueItems: queue.items,
      queueRuntime: {
        currentJobId: queue.currentJobId,
        stopped: queue.stopped,
        stopFlag: queue.stopFlag,
        keepPartialFile: queue.keepPartialFile,
      },
      pageStates,
    });
    console.log('[ProjectDataManager] Saved session to project:', path);
  },

  /**
   * Puts the project's saved queue and page fields back into the stores.
   * With `preserveRuntimeQueueState`, a queue that already holds work stays.
   */
  loadProjectToSession(path: string, options: { preserveRuntimeQueueState?: boolean } = {}): void {
    const data = this.getProjectData(path);
    if (!data) return;
    const preserve = options.preserveRuntimeQueueState === true;
    const queue = getQueueState();
    if (preserve && (queue.currentJobId || queue.items.length > 0)) {
      console.log('[ProjectDataManager] Preserving runtime queue state during startup project restore.');
    } else {
      const savedJobId = data.queueRuntime?.currentJobId ?? null;
      const normalized = normalizeInterruptedQueueSnapshot({
        items: Array.isArray(data.queueItems) ? data.queueItems : [],
        currentJobId: savedJobId ?? (preserve ? queue.currentJobId : null),
      });
      updateQueueState({ items: normalized.items, currentJobId: normalized.currentJobId, ...STOP_CLEARED });
      if (normalized.staleCount > 0) {
        console.log(`[ProjectDataManager] Normalized ${normalized.staleCount} interrupted queue item(s) on project load.`);
      }
    }

    const pageStates = data.pageStates ?? {};
    const formPatch: Partial<TaskFormState> = {};
    for (const [key, member] of TASK_FORM_PAGE_STATES) {
      if (!isEmptyValue(pageStates[key])) formPatch[member] = String(pageStates[key]);
    }
    if (Object.keys(formPatch).length > 0) updateTaskForm(formPatch);
    const tab = pageStates[TAB_PAGE_STATE];
    if (!isEmptyValue(tab)) updateNavigation({ currentTab: String(tab) });
    console.log('[ProjectDataManager] Loaded project data:', path);
  },

  getRecentProjects(): string[] {
    return readRecentProjects();
  },

  addRecentProject(path: string): void {
    const list = [path, ...readRecentProjects().filter((entry) => entry !== path)];
    writeRecentProjects(list.slice(0, MAX_RECENT_PROJECTS));
  },
};
