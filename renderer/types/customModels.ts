/** The user's own model files as the back end lists and probes them, and where each may be offered. */

export type CustomModelOperationType = 'interpolation' | 'upscaling' | 'restoration';

export interface CustomModelClassification {
  operationType: CustomModelOperationType;
  engine: string;
  compatibleBackends?: string[] | null;
}

export interface CustomModelInfo {
  filename: string;
  path: string;
  fileType: string;
  size: string;
  isClassified: boolean;
  classification?: CustomModelClassification | null;
}

export interface OnnxIoDesc {
  name: string;
  shape: unknown[];
}

export interface CustomModelImportProbe {
  fileKind: string;
  onnxOk?: boolean;
  onnxError?: string;
  supportedScales: string[];
  irVersion?: number;
  opsetSummary?: string;
  inputs: OnnxIoDesc[];
  outputs: OnnxIoDesc[];
  initializerCount?: number;
  note?: string;
}

export interface CustomModelEngineGuidance {
  executionMode: string;
  summary: string;
  onnxViaVsmlrt: boolean;
}

/** The engine text trimmed, lower-cased and cut before its first "-". */
export function normalizeEngineKey(engine: string | null | undefined): string {
  const key = (engine ?? '').trim().toLowerCase();
  const dash = key.indexOf('-');
  return dash === -1 ? key : key.slice(0, dash);
}

/** Whether a listed custom model may be offered for an operation, engine and backend. */
export function isCustomModelCompatibleWithContext(context: {
  customModel: CustomModelInfo;
  operationType: string;
  engine: string;
  backend: string;
}): boolean {
  const classification = context.customModel.classification;
  if (!context.customModel.isClassified || !classification) return false;
  if (classification.operationType !== context.operationType) return false;
  if (normalizeEngineKey(classification.engine) !== normalizeEngineKey(context.engine)) return false;
  const backends = classification.compatibleBackends;
  if (!backends || backends.length === 0) return true;
  return backends.includes(context.backend);
}
