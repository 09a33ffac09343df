/**
 * The processing options that an item, a profile and a job's options record all carry: scene
 * cuts, precision, the cloud GPU, duplicate-frame removal, variable frame rate and devices. The
 * dedup mode travels beside them where it is kept as given.
 */
export const PROCESSING_OPTION_FIELDS = [
  'sceneDetection',
  'fp16',
  'useModal',
  'gpuType',
  'dedupThreshold',
  'vfrMode',
  'vfrFpsNum',
  'vfrFpsDen',
  'mlSceneDetection',
  'sceneModel',
  'deviceIds',
] as const;
