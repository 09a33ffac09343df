/**
 * FP16 and FP32 files of one ONNX model: which files belong together, which
 * precision each has, and which one matches the half-precision switch.
 */

import type { ModelOption } from '../../../models/modelCatalog';

export interface OnnxPrecisionResolution {
  path: string;
  effectiveFp16: boolean;
  /** Whether the chosen file's precision is the one asked for. */
  matchedPreference: boolean;
}

const baseName = (path: string) => path.split(/[\\/]/).pop() ?? path;

export const isOnnxPath = (path: string | null | undefined): boolean => Boolean(path) && /\.onnx$/i.test(baseName(path!));

const PRECISION_TOKEN = /(?<![a-z0-9])fp(16|32)(?![a-z0-9])/;

/** A key shared by the FP16 and FP32 files of one model. */
export function neutralOnnxBaseKey(path: string): string {
  let key = baseName(path).toLowerCase().replace(/\.(onnx|pth|pt|safetensors|ckpt)$/, '');
  for (const suffix of ['_fp16', '-fp16', '_fp32', '-fp32']) {
    if (key.endsWith(suffix)) {
      key = key.slice(0, -suffix.length);
      break;
    }
  }
  key = key.replace(/_fp16_|_fp32_/g, '_');
  key = key.replace(/.?(?<![a-z0-9])fp(?:16|32)(?![a-z0-9]).?/g, '_');
  return key.replace(/_+/g, '_').replace(/^_+|_+$/g, '');
}

export function inferOnnxWeightPrecision(path: string): 'fp16' | 'fp32' {
  const name = baseName(path).toLowerCase().replace(/\.onnx$/, '');
  const match = new RegExp(PRECISION_TOKEN.source, 'g');
  const tokens = [...name.matchAll(match)].map((found) => found[1]);
  return tokens.includes('16') ? 'fp16' : 'fp32';
}

/** The candidates in the anchor's group (duplicates removed). */
export function collectOnnxPrecisionGroupMembers(anchor: string, candidates: readonly string[], _architecture?: string): string[] {
  const key = neutralOnnxBaseKey(anchor);
  return [...new Set(candidates)].filter((candidate) => isOnnxPath(candidate) && neutralOnnxBaseKey(candidate) === key);
}

function preferredOrder(members: readonly string[], wantFp16: boolean): string[] {
  const fp16 = members.filter((member) => inferOnnxWeightPrecision(member) === 'fp16');
  const fp32 = members.filter((member) => inferOnnxWeightPrecision(member) === 'fp32');
  return wantFp16 ? [...fp16, ...fp32] : [...fp32, ...fp16];
}

export function resolveOnnxPathForPrecision(
  path: string,
  wantFp16: boolean,
  candidates: readonly string[],
  architecture?: string,
): OnnxPrecisionResolution {
  if (!isOnnxPath(path)) return { path, effectiveFp16: false, matchedPreference: true };
  const members = collectOnnxPrecisionGroupMembers(path, candidates, architecture);
  const chosen = members.length <= 1 ? path : preferredOrder(members, wantFp16)[0]!;
  const effectiveFp16 = inferOnnxWeightPrecision(chosen) === 'fp16';
  return { path: chosen, effectiveFp16, matchedPreference: effectiveFp16 === wantFp16 };
}

const BOTH_PRECISIONS_NOTE = 'Half Precision (FP16) toggle selects FP16 vs FP32 weights when both exist.';

/** Collapses each FP16/FP32 group of ONNX options into one entry whose value is the group's FP32-first anchor. */
export function groupUpscalingOnnxModelOptions(options: readonly ModelOption[], architecture?: string): ModelOption[] {
  const onnx = options.filter((option) => isOnnxPath(option.value));
  const rest = options.filter((option) => !isOnnxPath(option.value));
  const candidates = onnx.map((option) => option.value);
  const grouped: ModelOption[] = [];
  const seenKeys = new Set<string>();
  for (const option of onnx) {
    const members = collectOnnxPrecisionGroupMembers(option.value, candidates, architecture);
    if (members.length <= 1) {
      grouped.push(option);
      continue;
    }
    const key = neutralOnnxBaseKey(option.value);
    if (seenKeys.has(key)) continue;
    seenKeys.add(key);
    const anchor = preferredOrder(members, false)[0]!;
    const memberOptions = onnx.filter((entry) => members.includes(entry.value));
    const anchorOption = memberOptions.find((entry) => entry.value === anchor);
    const precisions = new Set(members.map(inferOnnxWeightPrecision));
    const description =
      precisions.size === 2 ? BOTH_PRECISIONS_NOTE : (anchorOption?.description ?? memberOptions.find((entry) => entry.description)?.description);
    const scales = anchorOption?.supportedScales ?? option.supportedScales;
    grouped.push({
      value: anchor,
      label: anchorOption?.label ?? memberOptions[0]?.label ?? baseName(anchor),
      ...(description ? { description } : {}),
      ...(memberOptions.some((entry) => entry.recommended) ? { recommended: true } : {}),
      ...(scales ? { supportedScales: scales } : {}),
    });
  }
  return [...grouped, ...rest];
}

/** The grouped option value that stands for a model path. */
export function resolveGroupedUpscalingSelectValue(
  path: string,
  groupedOptions: readonly ModelOption[],
  candidates: readonly string[],
  architecture?: string,
): string {
  if (!path) return path;
  const name = baseName(path).toLowerCase();
  for (const option of groupedOptions) {
    const members = isOnnxPath(option.value) ? collectOnnxPrecisionGroupMembers(option.value, candidates, architecture) : [option.value];
    const group = members.length > 0 ? members : [option.value];
    if (group.some((member) => member === path || baseName(member).toLowerCase() === name)) return option.value;
  }
  return path;
}
