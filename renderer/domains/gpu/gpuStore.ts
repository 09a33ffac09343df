/**
 * The page's GPU capabilities: how many adapters the hardware record lists,
 * which vendors are present and whether the back end runs on Apple silicon.
 * The one record of them, in memory only: the task screens, the queue run, the
 * statistics cards and the set-up screen all read it here.
 */

import { createStore } from '../../utils/createStore';
import { useStore } from '../../utils/useStore';

export interface GpuState {
  /** Adapters the hardware record lists; null until it is known. */
  adapters: number | null;
  hasNVIDIA: boolean;
  hasAMD: boolean;
  hasIntel: boolean;
  isAppleSilicon: boolean;
}

export const DEFAULT_GPU_STATE: GpuState = { adapters: null, hasNVIDIA: false, hasAMD: false, hasIntel: false, isAppleSilicon: false };

const gpuStore = createStore<GpuState>(DEFAULT_GPU_STATE);

export function getGpuState(): GpuState {
  return gpuStore.get();
}

export function updateGpuState(patch: Partial<GpuState>): void {
  gpuStore.update(patch);
}

/** Adds a listener called with each new state; the answer removes it. */
export function subscribeGpu(listener: (state: GpuState) => void): () => void {
  return gpuStore.subscribe(listener);
}

export function resetGpuState(): void {
  gpuStore.reset();
}

/** Whether the webview runs on Windows (its platform or user-agent text says so). */
export function isWindowsPlatform(): boolean {
  if (typeof navigator === 'undefined') return false;
  return /win/i.test(navigator.platform ?? '') || /windows/i.test(navigator.userAgent ?? '');
}

export interface GpuVendorFlags {
  hasNVIDIA: boolean;
  hasAMD: boolean;
  hasIntel: boolean;
}

/** Vendor flags from the vendor texts of a hardware record's adapters, in any case. */
export function gpuVendorFlags(vendors: readonly string[]): GpuVendorFlags {
  const named = (...names: string[]) => vendors.some((vendor) => names.some((name) => vendor.toUpperCase().includes(name)));
  return {
    hasNVIDIA: named('NVIDIA'),
    hasAMD: named('AMD', 'ADVANCED MICRO DEVICES'),
    hasIntel: named('INTEL'),
  };
}

/** Whether an inference backend answer names CoreML. */
export function isAppleSiliconBackend(backend: unknown): boolean {
  return typeof backend === 'string' && backend.toLowerCase().includes('coreml');
}

/** Whether a WebGL renderer text names an NVIDIA adapter. */
export function webglRendererIsNvidia(renderer: string | null | undefined): boolean {
  return typeof renderer === 'string' && renderer.toLowerCase().includes('nvidia');
}

/** The current GPU state; the component redraws when it changes. */
export function useGpuState(): GpuState {
  return useStore(gpuStore);
}
