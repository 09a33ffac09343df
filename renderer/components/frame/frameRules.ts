import { isTabType, type TabType } from '../../stores/tabs';

/** The page shown for a tab value: unknown values show Add Task. */
export function pageTabOf(tab: string): TabType {
  return isTabType(tab) ? tab : 'addtask';
}

/** Tabs on which the docked terminal is absent. */
const WITHOUT_DOCKED_TERMINAL: readonly string[] = ['terminal', 'videoeditor', 'nodeeditor'];

export function showsDockedTerminal(tab: TabType): boolean {
  return !WITHOUT_DOCKED_TERMINAL.includes(tab);
}

export const AUTOSAVE_INTERVAL_MS = 30_000;
export const PRELOAD_FALLBACK_MS = 1_200;
