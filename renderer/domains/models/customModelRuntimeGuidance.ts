/** What the import dialog tells about an algorithm: how it runs and which weights it accepts. */

import { normalizeEngineKey, type CustomModelEngineGuidance } from '../../types/customModels';
import { createStore } from '../../utils/createStore';

/** The part of an engine runtime catalog entry the guidance reads. */
export interface EngineCatalogFacts {
  executionMode: string;
  supportedBackends: readonly string[];
  supportsOnnx: boolean;
  supportsPytorch: boolean;
}

/** The engine runtime catalog's look-up, once it is loaded. */
const catalog = createStore<{ lookup: (engine: string) => EngineCatalogFacts | undefined }>({ lookup: () => undefined });

/** Puts the engine runtime catalog in place once it is loaded. */
export function configureEngineCatalogLookup(next: (engine: string) => EngineCatalogFacts | undefined): void {
  catalog.update({ lookup: next });
}

export function engineCatalogEntry(engine: string): EngineCatalogFacts | undefined {
  return catalog.get().lookup(engine);
}

const GENERIC = 'Pick the Tavro algorithm this file was exported or trained for. Weights are not interchangeable between different model families.';

export function getCustomModelEngineGuidance(engine: string | null | undefined): CustomModelEngineGuidance {
  const entry = catalog.get().lookup(normalizeEngineKey(engine));
  if (!entry) return { executionMode: 'unknown', summary: GENERIC, onnxViaVsmlrt: false };
  const mode = entry.executionMode;
  const onnxViaVsmlrt = entry.supportsOnnx && (mode === 'vsmlrt' || mode === 'hybrid');
  let summary: string;
  if (mode === 'vsmlrt') {
    summary =
      'This algorithm runs ONNX through vs-mlrt. Your file must be an ONNX export that matches this architecture (tensor shapes, ops, and naming) — not a random ONNX from another project.';
  } else if (mode === 'hybrid' && entry.supportsPytorch && entry.supportsOnnx) {
    summary =
      'This algorithm can use PyTorch checkpoints (.pth) or ONNX depending on the backend. Either way, weights only work with this specific network code — you cannot swap a RealESRGAN ONNX into MIA-VSR, for example.';
  } else if (mode === 'hybrid') {
    summary = 'This engine uses a hybrid runtime. Classify the file under the correct algorithm; custom weights must match that implementation.';
  } else if (mode === 'native-torch') {
    summary =
      'This algorithm expects PyTorch weights compatible with its upstream repo. ONNX may not apply unless you use a backend that explicitly loads ONNX for this engine.';
  } else if (mode === 'glsl' || mode === 'external-binary') {
    summary = 'This algorithm does not use the same ONNX/vs-mlrt path as typical AI upscalers. Custom weight import may not apply.';
  } else {
    summary = 'Match the file type and export to the selected algorithm. Model weights are always tied to a specific architecture.';
  }
  return { executionMode: mode, summary, onnxViaVsmlrt };
}
