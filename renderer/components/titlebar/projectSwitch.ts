/** Switching the main window to another project. */

import { projectDataManager } from '../../domains/projects/projectDataManager';
import { isQueueProcessing, stopRunningWork } from '../../domains/processing/queue/runningWork';
import { showToast } from '../../services/toast';
import { updateNavigation } from '../../stores/navigationStore';

export interface SwitchOptions {
  /** Asked when a job is running; answers whether to stop it and switch. */
  confirmStop: () => Promise<boolean>;
  reload?: () => void;
}

/**
 * Saves the open project's session, opens the new one and reloads, which
 * lands on the welcome page with the new project first. A running job is
 * stopped first, once the user agreed; without agreement nothing changes.
 * Answers whether the switch went ahead.
 */
export async function switchToProject(currentPath: string, nextPath: string, options: SwitchOptions): Promise<boolean> {
  if (!nextPath || nextPath === currentPath) return false;
  if (isQueueProcessing()) {
    if (!(await options.confirmStop())) return false;
    await stopRunningWork();
  }
  if (currentPath) {
    try {
      projectDataManager.saveSessionToProject(currentPath);
    } catch (error) {
      console.error('Failed to save project:', error);
      showToast('danger', 'Failed to save project');
    }
  }
  try {
    window.sessionStorage.clear();
  } catch (error) {
    console.error('Failed to clear session storage', error);
  }
  updateNavigation({ currentProject: nextPath });
  try {
    projectDataManager.loadProjectToSession(nextPath);
    projectDataManager.addRecentProject(nextPath);
  } catch (error) {
    console.error('Failed to load project:', error);
  }
  (options.reload ?? (() => window.location.reload()))();
  return true;
}
