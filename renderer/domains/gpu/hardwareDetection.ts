/** The machine's GPUs, read from the back end's hardware record and inference backend into the GPU store. */

import { useEffect } from 'react';
import { getHardwareInfo, getInferenceBackend } from '../../frontendCommandBridge';
import { createStore } from '../../utils/createStore';
import { gpuVendorFlags, isAppleSiliconBackend, updateGpuState, useGpuState, type GpuState, type GpuVendorFlags } from './gpuStore';

/** The adapters of a hardware record (its "gpu" list): their number (null without a list) and vendors. */
export function gpuFlagsFromHardware(info: unknown): GpuVendorFlags & { adapters: number | null } {
  const list = info && typeof info === 'object' && Array.isArray((info as { gpu?: unknown }).gpu) ? (info as { gpu: unknown[] }).gpu : null;
  const vendors = (list ?? []).map((entry) => (entry && typeof entry === 'object' && typeof (entry as { vendor?: unknown }).vendor === 'string' ? (entry as { vendor: string }).vendor : ''));
  return { adapters: list ? list.length : null, ...gpuVendorFlags(vendors) };
}

/**
 * Detects the GPUs now: vendors from the hardware record, Apple silicon from
 * the inference backend. Failures are logged; the GPU state keeps what it had.
 */
export async function detectHardware(
  readHardware: () => Promise<unknown> = getHardwareInfo,
  readBackend: () => Promise<string> = getInferenceBackend,
): Promise<void> {
  try {
    updateGpuState(gpuFlagsFromHardware(await readHardware()));
    if (isAppleSiliconBackend(await readBackend())) updateGpuState({ isAppleSilicon: true });
  } catch (error) {
    console.error('[AddTask] Hardware detection failed:', error);
  }
}

/** The first detection of the page's life, which later askers share. */
const detection = createStore<{ first: Promise<void> | null }>({ first: null });

/** Detects the GPUs once per page life. */
export function detectHardwareOnce(): Promise<void> {
  const first = detection.get().first ?? detectHardware();
  detection.update({ first });
  return first;
}

/** The GPU state, with the GPUs detected once per page life when first asked. */
export function useDetectedGpu(): GpuState {
  useEffect(() => void detectHardwareOnce(), []);
  return useGpuState();
}

