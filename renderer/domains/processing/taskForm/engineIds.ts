/** Engine values with backend suffixes: splitting them, joining them, and their base engine. */

import { BACKEND_SUFFIXES } from '../../models/engineCompat';

/** Backends a dialog recognises at the end of an engine value; the longest match wins. */
const DIALOG_BACKENDS = ['cpu', 'ort-coreml', 'coreml', 'ncnn', 'dml', 'trt', 'trt-rtx', 'ort-cuda', 'ov-gpu', 'ov-cpu', 'migx', 'pytorch', 'pytorch-cuda'];

export interface EngineBackend {
  engine: string;
  backend: string;
}

/**
 * With a backend, a matching "-backend" suffix is cut from the engine. Without
 * one, the longest known backend suffix becomes the backend; else "cpu".
 */
export function parseEngineBackend(engine: string, backend?: string | null): EngineBackend {
  if (backend) {
    const suffix = `-${backend}`;
    return { engine: engine.endsWith(suffix) ? engine.slice(0, -suffix.length) : engine, backend };
  }
  if (!engine.includes('-')) return { engine, backend: 'cpu' };
  const matches = DIALOG_BACKENDS.filter((id) => engine.endsWith(`-${id}`)).sort((a, b) => b.length - a.length);
  const found = matches[0];
  return found ? { engine: engine.slice(0, -(found.length + 1)), backend: found } : { engine, backend: 'cpu' };
}

/** The engine alone when either part is empty or the engine already ends with the backend; else "engine-backend". */
export function combineEngineBackend(engine: string, backend: string): string {
  if (!engine || !backend || engine.endsWith(`-${backend}`)) return engine;
  return `${engine}-${backend}`;
}

/** The first backend suffix (in the fixed order) that an engine value ends with, cut off. */
export function splitBackendSuffix(value: string): { engine: string; backend?: string } {
  for (const backend of BACKEND_SUFFIXES) {
    if (value.endsWith(`-${backend}`)) return { engine: value.slice(0, -(backend.length + 1)), backend };
  }
  return { engine: value };
}

/** The engine without its backend suffix; an absent engine gives "". */
export function parseEngineBase(engine: string | null | undefined): string {
  if (!engine) return '';
  return splitBackendSuffix(engine).engine;
}
