/**
 * What a model picker says about each entry beyond the catalog's label: entries that share a label
 * are told apart by their file's precision or format, and a model whose file the model search of a
 * job would not find is marked as not downloaded.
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

/**
 * What the back end says of each name a picker asked about (a model id or a model file name):
 * whether the model search a job runs finds its file (true), finds none, so the job would fail
 * (false), or cannot tell, because the engine's script finds its weights itself (null). A name
 * that was not asked about is absent.
 */
export type ModelsOnDisk = Readonly<Record<string, boolean | null>>;

/** A value that names a path, or a label of an entry the model library found on disk or installed. */
const neverMarked = (option: ModelOption) => /[\\/]/.test(option.value) || /\((Bundled|Custom|Marketplace)\)$/.test(option.label);

/**
 * Marks the entries whose model is not on disk: those whose every name (the entry's value, or the
 * files it stands for) the back end answered with false. With `onDisk` null (unknown) nothing is
 * marked; paths and entries the model library found on disk or installed (bundled, custom,
 * marketplace) are never marked.
 */
export function markNotDownloaded(
  options: readonly ModelOption[],
  onDisk: ModelsOnDisk | null,
  /** The files an entry stands for (its FP16 and FP32 files when the picker groups them). */
  filesOf: (value: string) => readonly string[] = (value) => [value],
): ModelOption[] {
  if (onDisk === null) return [...options];
  return options.map((option) => {
    if (neverMarked(option)) return option;
    const names = filesOf(option.value);
    const absent = names.length > 0 && names.every((name) => onDisk[name] === false);
    return absent ? { ...option, label: `${option.label} — ${NOT_DOWNLOADED}` } : option;
  });
}

/**
 * The names a picker asks the back end about, each once: every entry's model id or model file
 * names (`filesOf`, as for `markNotDownloaded`), leaving out paths and entries that are never marked.
 */
export function modelNamesToAsk(
  options: readonly ModelOption[],
  filesOf: (value: string) => readonly string[] = (value) => [value],
): string[] {
  const names = options.filter((option) => !neverMarked(option)).flatMap((option) => filesOf(option.value));
  return [...new Set(names.filter((name) => name !== '' && !/[\\/]/.test(name)))];
}
