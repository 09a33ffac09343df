/** The machine's GPUs, read once from the back end's hardware record and inference backend. */

import { updateGpuState } from './gpuStore';

export interface HardwareFlags {
  hasNVIDIA: boolean;
  hasAMD: boolean;
  hasIntel: boolean;
}

/** GPU vendors from the hardware record's adapter list. */
export function gpuFlagsFromHardware(info: unknown): HardwareFlags {
  const list = info && typeof info === 'object' && Array.isArray((info as { gpu?: unknown }).gpu) ? (info as { gpu: unknown[] }).gpu : [];
  const vendors = list.map((entry) => (entry && typeof entry === 'object' && typeof (entry as { vendor?: unknown }).vendor === 'string' ? (entry as { vendor: string }).vendor : ''));
  return {
    hasNVIDIA: vendors.some((vendor) => vendor.includes('NVIDIA')),
    hasAMD: vendors.some((vendor) => vendor.includes('AMD') || vendor.includes('Advanced Micro Devices')),
    hasIntel: vendors.some((vendor) => vendor.includes('Intel')),
  };
}

/**
 * Detects the GPUs once: vendors from the hardware record, Apple silicon from
 * the inference backend. Failures are logged; the GPU state keeps what it had.
 */
export async function detectHardware(
  getHardwareInfo: () => Promise<unknown>,
  getInferenceBackend: () => Promise<string>,
): Promise<void> {
  try {
    updateGpuState(gpuFlagsFromHardware(await getHardwareInfo()));
    const backend = await getInferenceBackend();
    if (typeof backend === 'string' && backend.toLowerCase().includes('coreml')) updateGpuState({ isAppleSilicon: true });
  } catch (error) {
    console.error('[AddTask] Hardware detection failed:', error);
  }
}
