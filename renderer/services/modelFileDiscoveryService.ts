/** The model files the back end finds in the runtime folder, per architecture of the marketplace. */

import { listBundledModelsForEngine } from '../bridge/modelCommands';
import { MARKETPLACE_MODELS } from './modelRegistry';
import { getShellApi } from './shell';

export type DiscoveredModelFilesByEngine = Record<string, string[]>;

let snapshot: DiscoveredModelFilesByEngine = {};
let started = false;
const listeners = new Set<(files: DiscoveredModelFilesByEngine) => void>();

export function getSnapshot(): DiscoveredModelFilesByEngine {
  return { ...snapshot };
}

export function subscribe(listener: (files: DiscoveredModelFilesByEngine) => void): () => void {
  listeners.add(listener);
  listener(getSnapshot());
  return () => {
    listeners.delete(listener);
  };
}

export async function refreshModelFiles(): Promise<void> {
  if (!getShellApi()) {
    snapshot = {};
  } else {
    const engines = [...new Set(MARKETPLACE_MODELS.map((model) => model.architecture.toLowerCase()))].sort();
    const answers = await Promise.all(engines.map((engine) => listBundledModelsForEngine(engine).catch(() => [] as string[])));
    snapshot = Object.fromEntries(engines.map((engine, index) => [engine, Array.isArray(answers[index]) ? answers[index]! : []]));
  }
  for (const listener of listeners) listener(getSnapshot());
}

export function initModelFileDiscovery(): void {
  if (started) return;
  started = true;
  void refreshModelFiles();
}
