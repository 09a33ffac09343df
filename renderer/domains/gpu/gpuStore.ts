/**
 * The page's GPU capabilities: which adapter vendors are present and whether
 * the back end runs on Apple silicon. One store per page, in memory only; the
 * task screen, the queue processor and the profile manager write it through
 * the same instance.
 */

import { useSyncExternalStore } from 'react';
import {
  DEFAULT_GPU_STATE,
  getGpuState,
  resetGpuState,
  subscribeGpuState,
  updateGpuState,
  type GpuState,
} from '../processing/taskForm/sources/gpuStore';

export { DEFAULT_GPU_STATE, getGpuState, resetGpuState, updateGpuState, type GpuState };

/** Adds a listener called with each new state; the answer removes it. */
export function subscribeGpu(listener: (state: GpuState) => void): () => void {
  return subscribeGpuState(listener);
}

export interface GpuVendorFlags {
  hasNVIDIA: boolean;
  hasAMD: boolean;
  hasIntel: boolean;
}

/** Vendor flags from the vendor texts of a hardware record's adapters (case-sensitive). */
export function gpuVendorFlags(vendors: readonly string[]): GpuVendorFlags {
  return {
    hasNVIDIA: vendors.some((vendor) => vendor.includes('NVIDIA')),
    hasAMD: vendors.some((vendor) => vendor.includes('AMD') || vendor.includes('Advanced Micro Devices')),
    hasIntel: vendors.some((vendor) => vendor.includes('Intel')),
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
  return useSyncExternalStore(subscribeGpu, getGpuState, getGpuState);
}
