/**
 * The runtime's own model files per engine and their probed scales. The model
 * library fills the snapshot (in the background after start-up); until then
 * it is empty and the catalog models are offered alone.
 */

export interface BundledModelSnapshot {
  modelsByEngine: Readonly<Record<string, readonly string[]>>;
  modelScalesByEngine: Readonly<Record<string, Readonly<Record<string, readonly string[]>>>>;
}

const EMPTY: BundledModelSnapshot = { modelsByEngine: {}, modelScalesByEngine: {} };

let snapshot: BundledModelSnapshot = EMPTY;
let warmUp: () => void = () => undefined;
const listeners = new Set<(snapshot: BundledModelSnapshot) => void>();

export const bundledModelProbeCache = {
  getSnapshot(): BundledModelSnapshot {
    return snapshot;
  },
  subscribe(listener: (snapshot: BundledModelSnapshot) => void): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
  /** Starts filling the snapshot; a no-op until the model library provides its probe. */
  warmUp(): void {
    warmUp();
  },
  publish(next: BundledModelSnapshot): void {
    snapshot = next;
    for (const listener of listeners) listener(snapshot);
  },
  setWarmUp(start: () => void): void {
    warmUp = start;
  },
};
