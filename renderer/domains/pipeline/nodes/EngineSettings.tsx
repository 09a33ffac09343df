/** The engine, backend and model settings of an interpolation, upscaling or restoration node. */

import { Switch } from '@mantine/core';
import { useEffect } from 'react';
import { defaultModelFor, DEFAULT_NODE_ENGINES as DEFAULT_ENGINES } from '../nodeDefaults';
import { filterBackendsByRuntime, getBackendsForEngine } from '../../models/engineCompat';
import {
  getDefaultRestorationModel,
  getRestorationModelsForEngine,
  getSupportedMultipliers,
  getUpscalingModelsForEngine,
  getUpscalingScalesForEngine,
  type AiOperation,
} from '../../models/modelCatalog';
import { offeredAlgorithms } from '../../processing/taskForm/sources/offeredEngines';
import { distinctModelLabels, markNotDownloaded, modelNamesToAsk } from '../../processing/taskForm/sources/modelLabels';
import { useModelsOnDisk } from '../../processing/taskForm/sources/modelFilesOnDisk';
import { useRuntimeDependencyState } from '../../processing/taskForm/sources/runtimeDependencies';
import { getDefaultBackend } from '../../../shared/engineRuntimeCatalog';
import { PlainNativeSelect } from '../../../shared/plainKit';

export function EngineSettings({ operation, config, onChange }: { operation: AiOperation; config: Record<string, unknown>; onChange(patch: Record<string, unknown>): void }) {
  const { installedPackageIds } = useRuntimeDependencyState();
  const engines = offeredAlgorithms(operation, { cloud: false, installed: installedPackageIds });
  const engine = String(config.engine ?? DEFAULT_ENGINES[operation]);
  const backendsOf = (name: string) => filterBackendsByRuntime(getBackendsForEngine(name, false), installedPackageIds, false);
  const defaultBackend = (name: string) => getDefaultBackend(name, 'windows') ?? backendsOf(name)[0]?.value ?? '';
  const backends = backendsOf(engine);
  const backend = String(config.backend ?? defaultBackend(engine));

  const engineChange = (name: string, keepBackend: boolean): Record<string, unknown> => {
    const usable = backendsOf(name);
    const patch: Record<string, unknown> = {
      engine: name,
      backend: keepBackend && usable.some((entry) => entry.value === backend) ? backend : usable[0]?.value ?? defaultBackend(name),
    };
    if (operation === 'interpolation') {
      const multipliers = getSupportedMultipliers(name);
      const current = Number(config.interpolationMultiplier ?? 2);
      patch.interpolationMultiplier = keepBackend && multipliers.includes(current) ? current : multipliers[0] ?? 2;
    }
    if (operation === 'restoration') patch.model = getDefaultRestorationModel(name);
    if (operation === 'upscaling') patch.model = defaultModelFor('upscaling', name);
    return patch;
  };

  // An engine the runtime cannot run falls back to the first one it can.
  useEffect(() => {
    if (engines.length > 0 && !engines.some((option) => option.value === engine)) onChange(engineChange(engines[0]!.value, false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [engines.map((option) => option.value).join('|'), engine]);

  const multipliers = getSupportedMultipliers(engine);
  // The model picker tells same-named entries apart and marks what is not on disk, as the task form does.
  const catalog = operation === 'upscaling' ? getUpscalingModelsForEngine(engine) : operation === 'restoration' ? getRestorationModelsForEngine(engine) : [];
  const onDisk = useModelsOnDisk(operation, catalog.length > 0 ? engine : '', backend, modelNamesToAsk(catalog));
  const models = markNotDownloaded(distinctModelLabels(catalog), onDisk).map((option) => ({ value: option.value, label: option.label }));
  return (
    <>
      <PlainNativeSelect label="Engine" value={engine} data={engines.length > 0 ? engines : [{ value: engine, label: engine }]} onChange={(event) => onChange(engineChange(event.currentTarget.value, true))} />
      <PlainNativeSelect label="Backend" value={backend} data={backends.length > 0 ? backends : [{ value: backend, label: backend || 'Default' }]} onChange={(event) => onChange({ backend: event.currentTarget.value })} />
      {operation === 'interpolation' && multipliers.length > 1 && (
        <PlainNativeSelect
          label="Multiplier"
          value={String(config.interpolationMultiplier ?? 2)}
          data={multipliers.map((value) => ({ value: String(value), label: `${value}x` }))}
          onChange={(event) => onChange({ interpolationMultiplier: Number(event.currentTarget.value) })}
        />
      )}
      {operation === 'interpolation' && (
        <Switch size="xs" label="Scene Detect" checked={Boolean(config.sceneDetection ?? false)} onChange={(event) => onChange({ sceneDetection: event.currentTarget.checked })} />
      )}
      {operation === 'upscaling' && (
        <PlainNativeSelect
          label="Scale"
          value={String(config.scale ?? '2x')}
          data={['2x', '3x', '4x'].filter((scale) => getUpscalingScalesForEngine(engine).length === 0 || getUpscalingScalesForEngine(engine).includes(scale) || scale === '2x')}
          onChange={(event) => onChange({ scale: event.currentTarget.value })}
        />
      )}
      {operation === 'upscaling' && models.length > 0 && (
        <PlainNativeSelect
          label="Model"
          value={String(config.model ?? defaultModelFor('upscaling', engine) ?? '')}
          data={models}
          onChange={(event) => onChange({ model: event.currentTarget.value })}
        />
      )}
      {operation === 'restoration' && (
        <PlainNativeSelect
          label="Model"
          value={String(config.model ?? getDefaultRestorationModel(engine) ?? 'denoise')}
          data={models}
          onChange={(event) => onChange({ model: event.currentTarget.value })}
        />
      )}
    </>
  );
}
