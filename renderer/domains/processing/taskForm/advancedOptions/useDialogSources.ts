/**
 * What the advanced options dialog offers besides its own state: the model
 * lists (the user's own models, the bundled ones and the library's sources),
 * the machine's GPUs and the installed plug-ins.
 */

import { useEffect, useMemo, useState } from 'react';
import { listCustomModels } from '../../../../bridge/processingCommands';
import { getHardwareInfo } from '../../../../frontendCommandBridge';
import { bundledModelProbeCache } from '../sources/bundledModels';
import { subscribeModelSources, type CustomModelInfo } from '../sources/modelCatalog';
import { pluginManager, type PluginInfo } from '../sources/plugins';
import type { DetectedGpu } from './AdvancedTabContent';
import type { ModelSourcesSnapshot } from './modelTabRules';

export function useModelSources(): ModelSourcesSnapshot {
  const [customModels, setCustomModels] = useState<CustomModelInfo[]>([]);
  const [bundled, setBundled] = useState(bundledModelProbeCache.getSnapshot());
  const [revision, setRevision] = useState(0);
  useEffect(() => {
    let live = true;
    listCustomModels()
      .then((answer) => {
        if (live && Array.isArray(answer)) setCustomModels(answer as CustomModelInfo[]);
      })
      .catch((error: unknown) => console.warn('[AdvancedOptions] Custom models unavailable:', error));
    bundledModelProbeCache.warmUp();
    const stopBundled = bundledModelProbeCache.subscribe(setBundled);
    const stopSources = subscribeModelSources(() => setRevision((value) => value + 1));
    return () => {
      live = false;
      stopBundled();
      stopSources();
    };
  }, []);
  return useMemo(
    () => ({ customModels, bundledModelsByEngine: bundled.modelsByEngine, bundledScalesByEngine: bundled.modelScalesByEngine }),
    // The revision redraws the lists when the model library's sources change.
    [customModels, bundled, revision],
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
  const [plugins, setPlugins] = useState<readonly PluginInfo[]>(pluginManager.getPlugins());
  useEffect(() => {
    void pluginManager.init();
    setPlugins(pluginManager.getPlugins());
    return pluginManager.subscribe(() => setPlugins(pluginManager.getPlugins()));
  }, []);
  return plugins;
}
