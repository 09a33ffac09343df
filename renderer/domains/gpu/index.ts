export {
  DEFAULT_GPU_STATE,
  getGpuState,
  gpuVendorFlags,
  isAppleSiliconBackend,
  resetGpuState,
  subscribeGpu,
  updateGpuState,
  useGpuState,
  webglRendererIsNvidia,
  type GpuState,
  type GpuVendorFlags,
} from './gpuStore';
