/** Lines for the user while a job runs, and the back end's log shown beside them. */

import { terminalManager } from '../../terminal/terminalManager';
import type { Unlisten } from '../../../services/shell';

/** A line to the page's terminal element, or to the terminal log when there is none. */
export function terminalLine(text: string): void {
  terminalManager.appendTerminalLine(terminalManager.getTerminalElement(), text);
}

/** Shows the back end's log events in the terminal element while a job runs; the answer detaches them. */
export async function attachBackendLog(): Promise<() => void> {
  let handles: Unlisten[] = [];
  try {
    handles = await terminalManager.registerBackendLogListeners(terminalManager.getTerminalElement(), []);
  } catch (error) {
    console.warn('[inferenceDispatcher] Failed to attach log listeners:', error);
  }
  return () => terminalManager.detachBackendLogListeners(handles);
}
