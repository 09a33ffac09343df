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

let warmUp: () => void = () => undefined;

export const bundledModelProbeCache = {
  /** Starts filling the store; a no-op until the model library provides its probe. */
  warmUp(): void {
    warmUp();
  },
  setWarmUp(start: () => void): void {
    warmUp = start;
  },
};
