/** What the machine's GPUs can do, as far as the page has found out; in memory only. */

import { createStore, type StoreListener } from '../../../../utils/createStore';

export interface GpuState {
  hasNVIDIA: boolean;
  hasAMD: boolean;
  hasIntel: boolean;
  isAppleSilicon: boolean;
}

export const DEFAULT_GPU_STATE: GpuState = { hasNVIDIA: false, hasAMD: false, hasIntel: false, isAppleSilicon: false };

const gpuStore = createStore<GpuState>(DEFAULT_GPU_STATE);

export function getGpuState(): GpuState {
  return gpuStore.get();
}

export function updateGpuState(patch: Partial<GpuState>): void {
  gpuStore.update(patch);
}

export function subscribeGpuState(listener: StoreListener<GpuState>): () => void {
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
