export {
  DEFAULT_GPU_STATE,
  getGpuState,
  gpuVendorFlags,
  isAppleSiliconBackend,
  isWindowsPlatform,
  resetGpuState,
  subscribeGpu,
  updateGpuState,
  useGpuState,
  webglRendererIsNvidia,
  type GpuState,
  type GpuVendorFlags,
} from './gpuStore';
