/**
 * What the advanced options dialog offers besides its own state: the model
 * lists (the user's own models, the bundled ones and the library's sources),
 * the machine's GPUs and the installed plug-ins.
 */

import { useEffect, useMemo, useState } from 'react';
import { listCustomModels } from '../../../../bridge/processingCommands';
import { getHardwareInfo } from '../../../../frontendCommandBridge';
import { useStore } from '../../../../utils/useStore';
import { bundledModelProbeCache, bundledModelState } from '../../../models/bundledModels';
import { modelSourcesState, type CustomModelInfo } from '../../../models/modelCatalog';
import { pluginManager, type PluginInfo } from '../sources/plugins';
import type { DetectedGpu } from './AdvancedTabContent';
import type { ModelSourcesSnapshot } from './modelTabRules';

export function useModelSources(): ModelSourcesSnapshot {
  const [customModels, setCustomModels] = useState<CustomModelInfo[]>([]);
  const bundled = useStore(bundledModelState);
  // Followed so that the lists redraw when the model library's sources change.
  const sources = useStore(modelSourcesState, (state) => state.sources);
  useEffect(() => {
    let live = true;
    listCustomModels()
      .then((answer) => {
        if (live && Array.isArray(answer)) setCustomModels(answer as CustomModelInfo[]);
      })
      .catch((error: unknown) => console.warn('[AdvancedOptions] Custom models unavailable:', error));
    bundledModelProbeCache.warmUp();
    return () => {
      live = false;
    };
  }, []);
  return useMemo(
    () => ({ customModels, bundledModelsByEngine: bundled.modelsByEngine, bundledScalesByEngine: bundled.modelScalesByEngine }),
    // The sources redraw the lists when the model library's sources change.
    [customModels, bundled, sources],
  );
}

export function useDetectedGpus(): DetectedGpu[] {
  const [gpus, setGpus] = useState<DetectedGpu[]>([]);
  useEffect(() => {
    let live = true;
    void getHardwareInfo().then((info) => {
      const list = info && Array.isArray((info as { gpu?: unknown }).gpu) ? ((info as { gpu: Record<string, unknown>[] }).gpu) : [];
      if (!live) return;
      setGpus(
        list.map((entry, index) => ({
          index,
          name: typeof entry.name === 'string' ? entry.name : `GPU ${index}`,
          ...(typeof entry.vram_mb === 'number' ? { vramMb: entry.vram_mb } : {}),
        })),
      );
    });
    return () => {
      live = false;
    };
  }, []);
  return gpus;
}

export function usePlugins(): readonly PluginInfo[] {
  useEffect(() => {
    void pluginManager.init();
  }, []);
  return useStore(pluginManager.state, (state) => state.plugins);
}
