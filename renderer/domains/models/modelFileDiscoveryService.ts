/** The model files the back end finds in the runtime folder, per architecture of the marketplace. */

import { listBundledModelsForEngine } from '../../bridge/modelCommands';
import { createStore } from '../../utils/createStore';
import { MARKETPLACE_MODELS } from './modelRegistry';
import { getShellApi } from '../../services/shell';

export type DiscoveredModelFilesByEngine = Record<string, string[]>;

/** The files found at the last look, per architecture; empty until then. */
export const modelFileDiscoveryState = createStore<{ filesByEngine: DiscoveredModelFilesByEngine }>({ filesByEngine: {} });

/** Whether discovery was started (once per page). */
const discovery = createStore({ started: false });

export async function refreshModelFiles(): Promise<void> {
  let filesByEngine: DiscoveredModelFilesByEngine = {};
  if (getShellApi()) {
    const engines = [...new Set(MARKETPLACE_MODELS.map((model) => model.architecture.toLowerCase()))].sort();
    const answers = await Promise.all(engines.map((engine) => listBundledModelsForEngine(engine).catch(() => [] as string[])));
    filesByEngine = Object.fromEntries(engines.map((engine, index) => [engine, Array.isArray(answers[index]) ? answers[index]! : []]));
  }
  modelFileDiscoveryState.update({ filesByEngine });
}

export function initModelFileDiscovery(): void {
  if (discovery.get().started) return;
  discovery.update({ started: true });
  void refreshModelFiles();
}
