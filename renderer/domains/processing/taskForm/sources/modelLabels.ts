/**
 * What a model picker says about each entry beyond the catalog's label: entries that share a label
 * are told apart by their file's precision or format, and a model file that is not in the engine's
 * model folder is marked as not downloaded.
 */

import { isLikelyExternalModelValue, type ModelOption } from '../../../models/modelCatalog';
import { inferOnnxWeightPrecision, isOnnxPath } from './onnxPrecision';

const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** "FP16", "FP32", "PyTorch .pth", ".safetensors" ... for a model file; null for a model id. */
function fileKindOf(value: string): string | null {
  if (!isLikelyExternalModelValue(value)) return null;
  if (isOnnxPath(value)) return inferOnnxWeightPrecision(value).toUpperCase();
  const extension = /\.([a-z0-9]+)$/i.exec(value)?.[1]?.toLowerCase();
  if (extension === 'pth' || extension === 'pt') return `PyTorch .${extension}`;
  return extension ? `.${extension}` : null;
}

/** Each label shared by several entries gets what tells them apart: the file kind, else the file name. */
export function distinctModelLabels(options: readonly ModelOption[]): ModelOption[] {
  const count = (labels: readonly string[], label: string) => labels.filter((other) => other === label).length;
  const labels = options.map((option) => option.label);
  const tagged = options.map((option) => {
    if (count(labels, option.label) < 2) return option.label;
    const kind = fileKindOf(option.value);
    return kind && !option.label.includes(kind) ? `${option.label} (${kind})` : option.label;
  });
  return options.map((option, index) => {
    const label = count(tagged, tagged[index]!) < 2 ? tagged[index]! : `${option.label} (${fileNameOf(option.value)})`;
    return label === option.label ? option : { ...option, label };
  });
}

export const NOT_DOWNLOADED = 'not downloaded';

/** What the back end says is on disk for one engine's picker. */
export interface ModelsOnDisk {
  /** The file names of the engine's model folder. */
  files: readonly string[];
  /**
   * For entries named by a model id: whether the file a job would use was found (true), not found
   * (false), or the engine's script finds its weights itself (null). Absent while unknown.
   */
  ids?: Readonly<Record<string, boolean | null>>;
}

/**
 * Marks the entries whose model is not on disk: catalog model files that the engine's model folder
 * does not hold, and model ids whose file the back end did not find. With `onDisk` null (unknown)
 * nothing is marked; entries the model library found on disk or installed (bundled, custom,
 * marketplace) and paths are never marked.
 */
export function markNotDownloaded(
  options: readonly ModelOption[],
  onDisk: ModelsOnDisk | null,
  /** The files an entry stands for (its FP16 and FP32 files when the picker groups them). */
  filesOf: (value: string) => readonly string[] = (value) => [value],
): ModelOption[] {
  if (onDisk === null) return [...options];
  const present = new Set(onDisk.files.map((name) => name.toLowerCase()));
  const absent = (value: string) => {
    if (!isLikelyExternalModelValue(value)) return onDisk.ids?.[value] === false;
    return !filesOf(value).some((file) => present.has(fileNameOf(file).toLowerCase()));
  };
  return options.map((option) => {
    if (/[\\/]/.test(option.value) || /\((Bundled|Custom|Marketplace)\)$/.test(option.label)) return option;
    return absent(option.value) ? { ...option, label: `${option.label} — ${NOT_DOWNLOADED}` } : option;
  });
}

/** The entries named by a model id rather than a file, whose presence only the back end can tell. */
export function modelIdValues(options: readonly ModelOption[]): string[] {
  return options.map((option) => option.value).filter((value) => value !== '' && !isLikelyExternalModelValue(value));
}
