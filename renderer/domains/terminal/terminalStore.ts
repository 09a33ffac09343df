/**
 * The run log that the terminal view shows: at most MAX_LINES texts in
 * memory, oldest first. Every change publishes a new list.
 */

import { createStore } from '../../utils/createStore';

export const MAX_LINES = 500;

export interface TerminalState {
  logs: readonly string[];
}

const terminalStore = createStore<TerminalState>({ logs: [] });

const newest = (logs: readonly string[]) => (logs.length > MAX_LINES ? logs.slice(logs.length - MAX_LINES) : [...logs]);

/** Lines the engine prints when a plug-in is registered a second time; they say nothing to the user. */
const isRepeatedPluginLoad = (text: string) => text.includes('already loaded') && text.includes('Plugin');

export function getTerminalLogs(): readonly string[] {
  return terminalStore.get().logs;
}

/**
 * Adds one entry. Empty texts, repeated plug-in loads and a repeat of the
 * last entry are dropped; a text with line breaks stays one entry.
 */
export function appendTerminalLog(text: string): void {
  if (typeof text !== 'string' || text === '') return;
  if (isRepeatedPluginLoad(text)) return;
  const logs = getTerminalLogs();
  if (logs.length > 0 && logs[logs.length - 1] === text) return;
  terminalStore.update({ logs: newest([...logs, text]) });
}

export function setTerminalLogs(logs: readonly string[]): void {
  terminalStore.update({ logs: newest(logs) });
}

export function clearTerminalLogs(): void {
  terminalStore.update({ logs: [] });
}

export function subscribeTerminal(listener: (logs: readonly string[]) => void): () => void {
  return terminalStore.subscribe((state) => listener(state.logs));
}
