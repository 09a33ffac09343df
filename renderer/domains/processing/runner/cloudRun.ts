/**
 * A queue item whose useModal flag is set runs in the cloud: the dispatcher
 * picks the cloud script, compute profile and backend, builds the processing
 * parameters and hands them to the cloud executor.
 */

import {
  attachUserIdToConfig,
  executeOnModal,
  resolveCloudBackend,
  resolveCloudEffectScriptName,
  resolveCloudModalGpuType,
  resolveCloudScriptName,
} from '../cloud';
import { normalizeQueueItemOutputFileName } from '../queue/outputFiles';
import type { QueueItem } from '../queue/types';
import type { OldFormatItem } from './legacyAdapter';
import { buildEffectParams } from './neighbours';
import { compact } from './requests';

export type CloudRunKind = 'interpolation' | 'upscaling' | 'restoration' | 'effect' | 'pass_resize';

/** The item asks to run in the cloud (its `useModal` flag). */
export const shouldUseModal = (queueItem: QueueItem) => queueItem.useModal === true;

/** An effect runs in the cloud only when its type has a cloud script. */
export const hasCloudEffectScript = (type: string) => resolveCloudEffectScriptName(type) !== null;

function scriptFor(kind: CloudRunKind, engine: string | undefined, type: string): string {
  switch (kind) {
    case 'interpolation':
      return resolveCloudScriptName(engine, 'rife');
    case 'upscaling':
      return resolveCloudScriptName(engine, 'cugan');
    case 'restoration':
      return resolveCloudScriptName(engine, 'esrgan');
    case 'pass_resize':
      return 'pass_resize.py';
    case 'effect':
      return resolveCloudEffectScriptName(type)!;
  }
}

export function buildCloudProcessingParams(kind: CloudRunKind, item: OldFormatItem, queueItem: QueueItem, gpuType: string): Record<string, unknown> {
  const type = kind === 'effect' ? queueItem.type || 'custom' : kind;
  const shared = {
    inputVideo: item.file || queueItem.inputVideo,
    outputDir: item.output || queueItem.outputPath,
    type,
    outputFilename: normalizeQueueItemOutputFileName(queueItem),
    container: queueItem.encoderSettings?.container ?? queueItem.container,
    gpuType,
  };
  if (kind === 'pass_resize') {
    return compact({ ...shared, passResizeLongestEdge: queueItem.passResizeLongestEdge, audioMode: queueItem.encoderSettings?.audioMode });
  }
  const engine = item.engine ?? queueItem.engine;
  const own: Record<string, unknown> =
    kind === 'interpolation'
      ? { interpolationMultiplier: queueItem.interpolationMultiplier || item.interpolationMultiplier || 2 }
      : kind === 'upscaling'
        ? { scale: item.scale ?? queueItem.scale }
        : kind === 'effect'
          ? { effectParams: buildEffectParams(type, queueItem) }
          : {};
  return compact({
    ...shared,
    engine,
    model: item.model || queueItem.model,
    backend: resolveCloudBackend(engine, queueItem.backend ?? item.backend),
    ffmpegParams: item.params,
    codec: queueItem.encoderSettings?.codec ?? queueItem.codec,
    ...own,
  });
}

export async function runInCloud(kind: CloudRunKind, item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  const type = queueItem.type || 'custom';
  const engine = item.engine ?? queueItem.engine;
  const script = scriptFor(kind, engine, type);
  const gpuType = resolveCloudModalGpuType({ jobKind: kind, effectType: type, userGpuType: queueItem.gpuType });
  const params = buildCloudProcessingParams(kind, item, queueItem, gpuType);
  attachUserIdToConfig(params);
  await executeOnModal(script, JSON.stringify(params), gpuType);
}
