/**
 * The plug-ins and presets on this machine, for publishing and for the browse view's panels. The
 * presets live in web storage; their store counts the writes, so a new count means a fresh read.
 */

import { useEffect, useMemo } from 'react';
import { useStore } from '../../../utils/useStore';
import { pluginManager } from '../../plugins/pluginManager';
import { pipelinePresetManager } from '../pipelinePresetManager';

export function useLocalPublishables() {
  const localPlugins = useStore(pluginManager.state, (state) => state.plugins);
  const presetWrites = useStore(pipelinePresetManager.writes, (state) => state.revision);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const localPresets = useMemo(() => pipelinePresetManager.getAll(), [presetWrites]);

  useEffect(() => {
    void pluginManager.init().catch(() => undefined);
  }, []);

  return { localPlugins, localPresets };
}
