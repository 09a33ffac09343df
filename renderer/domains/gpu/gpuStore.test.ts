import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_GPU_STATE,
  getGpuState,
  gpuVendorFlags,
  isAppleSiliconBackend,
  resetGpuState,
  subscribeGpu,
  updateGpuState,
  webglRendererIsNvidia,
} from './gpuStore';

afterEach(() => resetGpuState());

describe('gpu store', () => {
  it('starts with every flag false and notifies only real changes', () => {
    expect(getGpuState()).toEqual(DEFAULT_GPU_STATE);
    const listener = vi.fn();
    const remove = subscribeGpu(listener);
    updateGpuState({ hasNVIDIA: false });
    expect(listener).not.toHaveBeenCalled();
    updateGpuState({ hasNVIDIA: true, hasIntel: true });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenLastCalledWith({ ...DEFAULT_GPU_STATE, hasNVIDIA: true, hasIntel: true });
    remove();
    updateGpuState({ hasAMD: true });
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it.each([
    [['Unknown'], { hasNVIDIA: false, hasAMD: false, hasIntel: false }],
    [['NVIDIA', 'Intel'], { hasNVIDIA: true, hasAMD: false, hasIntel: true }],
    [['Advanced Micro Devices, Inc.'], { hasNVIDIA: false, hasAMD: true, hasIntel: false }],
    [['nvidia'], { hasNVIDIA: true, hasAMD: false, hasIntel: false }],
    [['advanced micro devices, inc.', 'intel(r) uhd'], { hasNVIDIA: false, hasAMD: true, hasIntel: true }],
    [[], { hasNVIDIA: false, hasAMD: false, hasIntel: false }],
  ])('vendor texts %j give %j', (vendors, flags) => {
    expect(gpuVendorFlags(vendors)).toEqual(flags);
  });

  it('reads Apple silicon from the backend and NVIDIA from the WebGL renderer', () => {
    expect(isAppleSiliconBackend('tensorrt')).toBe(false);
    expect(isAppleSiliconBackend('CoreML')).toBe(true);
    expect(isAppleSiliconBackend(null)).toBe(false);
    expect(webglRendererIsNvidia('ANGLE (NVIDIA GeForce RTX 3060 Direct3D11)')).toBe(true);
    expect(webglRendererIsNvidia('Mesa Intel(R) UHD')).toBe(false);
    expect(webglRendererIsNvidia(null)).toBe(false);
  });
});
