/**
 * The main window's session: the open project's queue and page fields are
 * restored at start and saved periodically and before the page goes away;
 * a job still running when the page goes away is ended.
 */

import { STOP_QUEUE_EVENT } from '../../bridge/events';
import { isQueueProcessing } from '../../domains/processing/queue/runningWork';
import { normalizeStaleProcessingOnStartup, recoveredItemsLine } from '../../domains/processing/queue/queueStore';
import { projectDataManager } from '../../domains/projects/projectDataManager';
import { emitEvent } from '../../services/shell';
import { getNavigationState } from '../../stores/navigationStore';
import { appendTerminalLog } from '../../domains/terminal/terminalStore';
import { AUTOSAVE_INTERVAL_MS } from './frameRules';

export function saveOpenProject(): void {
  const { currentProject } = getNavigationState();
  if (!currentProject) return;
  try {
    projectDataManager.saveSessionToProject(currentProject);
  } catch (error) {
    console.error('Failed to save project session:', error);
  }
}

/** Before the page goes away: save the session, and ask first while a job runs. */
function onBeforeUnload(event: BeforeUnloadEvent): void {
  saveOpenProject();
  if (isQueueProcessing()) {
    event.preventDefault();
    event.returnValue = '';
  }
}

/** The page is going away with a job still running: end it, so that no job runs without a page. */
function onPageHide(): void {
  if (isQueueProcessing()) emitEvent(STOP_QUEUE_EVENT).catch(() => undefined);
}

/** Restores the open project and the interrupted items; answers the project path (empty without one). */
export function restoreWindowSession(): string {
  const navigation = getNavigationState();
  if (navigation.currentProject) {
    try {
      projectDataManager.loadProjectToSession(navigation.currentProject, { preserveRuntimeQueueState: true });
    } catch (error) {
      console.error('Failed to restore project session:', error);
    }
  }
  const recovered = normalizeStaleProcessingOnStartup();
  if (recovered > 0) appendTerminalLog(recoveredItemsLine(recovered));
  return navigation.currentProject ?? '';
}

/** Saves the session periodically and before unload, and ends a running job on page hide; the answer stops all that. */
export function keepWindowSession(): () => void {
  const autosave = setInterval(saveOpenProject, AUTOSAVE_INTERVAL_MS);
  window.addEventListener('beforeunload', onBeforeUnload);
  window.addEventListener('pagehide', onPageHide);
  return () => {
    clearInterval(autosave);
    window.removeEventListener('beforeunload', onBeforeUnload);
    window.removeEventListener('pagehide', onPageHide);
  };
}
