/** The installed plug-ins, loaded once and kept current. */

import { useEffect } from 'react';
import { pluginManager, type PluginInfo } from '../../processing/taskForm/sources/plugins';
import { useStore } from '../../../utils/useStore';

export function usePlugins(): readonly PluginInfo[] {
  useEffect(() => {
    void pluginManager.init();
  }, []);
  return useStore(pluginManager.state, (state) => state.plugins);
}
