/**
 * The runtime's own model files per engine and their probed scales. The model
 * library fills the store (in the background after start-up); until then it
 * is empty and the catalog models are offered alone.
 */

import { createStore } from '../../utils/createStore';

export interface BundledModelSnapshot {
  modelsByEngine: Readonly<Record<string, readonly string[]>>;
  modelScalesByEngine: Readonly<Record<string, Readonly<Record<string, readonly string[]>>>>;
}

export const bundledModelState = createStore<BundledModelSnapshot>({ modelsByEngine: {}, modelScalesByEngine: {} });

/** How the store is filled, provided by the model library; nothing until then. */
const probe = createStore<{ warmUp: () => void }>({ warmUp: () => undefined });

export const bundledModelProbeCache = {
  /** Starts filling the store; a no-op until the model library provides its probe. */
  warmUp(): void {
    probe.get().warmUp();
  },
  setWarmUp(start: () => void): void {
    probe.update({ warmUp: start });
  },
};
