/** The algorithms and backends a custom model can be classified under, as offered by the import and classify dialogs. */

import type { CustomModelOperationType } from '../../types/customModels';
import { engineCatalogEntry } from './customModelRuntimeGuidance';
import { filterEngines } from './engineCompat';

export interface ClassificationOption {
  value: string;
  label: string;
}

const options = (rows: readonly (readonly [string, string])[]): ClassificationOption[] => rows.map(([value, label]) => ({ value, label }));

export const INTERPOLATION_ENGINE_OPTIONS = options([
  ['cain', 'CAIN'],
  ['rife', 'RIFE'],
  ['drba', 'DRBA'],
  ['ifrnet', 'IFRNet'],
  ['ema', 'EMA-VFI'],
  ['ifunet', 'IFUNet'],
  ['dain', 'DAIN (NCNN)'],
  ['gmfss', 'GMFSS'],
  ['vfimamba', 'VFIMamba'],
  ['vfss', 'VFSS'],
]);

export const UPSCALING_ENGINE_OPTIONS = options([
  ['shufflecugan', 'ShuffleCUGAN'],
  ['esrgan', 'RealESRGAN'],
  ['cugan', 'Real-CUGAN'],
  ['span', 'SPAN / ModernSpanimation'],
  ['safmn', 'SAFMN'],
  ['apisr', 'APISR'],
  ['aniscale', 'AniScale'],
  ['animejanai', 'AnimeJaNai'],
  ['animesr', 'AnimeSR'],
  ['anime4k', 'Anime4K'],
  ['swinir', 'SwinIR'],
  ['hggt', 'HGGT'],
  ['miavsr', 'MIA-VSR'],
  ['realbasicvsr', 'RealBasicVSR'],
  ['basicvsrpp', 'BasicVSR++'],
  ['ftvsr', 'FTVSR'],
  ['waifu2x', 'Waifu2x'],
]);

export const RESTORATION_ENGINE_OPTIONS = options([
  ['dpir-dml', 'DPIR (DirectML)'],
  ['dpir', 'DPIR (TensorRT)'],
  ['scunet', 'SCUNet (TensorRT)'],
  ['fmnet', 'FMNet'],
  ['deepdeband', 'DeepDeband'],
  ['anime-video-ncnn', 'RealESRGAN 1x (NCNN)'],
  ['anime-video-dml', 'RealESRGAN 1x (DirectML)'],
  ['anime-video', 'RealESRGAN 1x (TensorRT)'],
]);

export const CLASSIFICATION_BACKEND_OPTIONS = options([
  ['cpu', 'CPU'],
  ['ort-coreml', 'CoreML'],
  ['ncnn', 'NCNN Vulkan'],
  ['dml', 'DirectML'],
  ['trt', 'TensorRT'],
  ['trt-rtx', 'TensorRT RTX'],
  ['ort-cuda', 'ONNX Runtime CUDA'],
  ['ov-gpu', 'OpenVINO GPU'],
  ['ov-cpu', 'OpenVINO CPU'],
  ['migx', 'MIGraphX'],
  ['pytorch', 'PyTorch (CPU)'],
  ['pytorch-cuda', 'PyTorch (CUDA)'],
]);

/** The engines a model of the operation can be classified under, of those this machine runs (all with unsupported engines shown). */
export function getClassificationEngineOptions(operationType: CustomModelOperationType | string): ClassificationOption[] {
  if (operationType === 'interpolation') return filterEngines(INTERPOLATION_ENGINE_OPTIONS, false);
  if (operationType === 'upscaling') return filterEngines(UPSCALING_ENGINE_OPTIONS, false);
  return filterEngines(RESTORATION_ENGINE_OPTIONS, false);
}

/** The backends of the engine's catalog entry that this machine runs, in the fixed order; all twelve without an entry. */
export function getClassificationBackendOptions(engine: string | null | undefined): ClassificationOption[] {
  return filterEngines(classificationBackends(engine), false);
}

function classificationBackends(engine: string | null | undefined): ClassificationOption[] {
  const text = engine ?? '';
  const dash = text.indexOf('-');
  const base = dash === -1 ? text : text.slice(0, dash);
  const entry = engineCatalogEntry(base);
  if (entry) return CLASSIFICATION_BACKEND_OPTIONS.filter((option) => entry.supportedBackends.includes(option.value));
  if (base === 'ncnn') return CLASSIFICATION_BACKEND_OPTIONS.filter((option) => option.value === 'ncnn');
  if (base === 'pytorch') return CLASSIFICATION_BACKEND_OPTIONS.filter((option) => option.value.startsWith('pytorch'));
  return CLASSIFICATION_BACKEND_OPTIONS;
}
