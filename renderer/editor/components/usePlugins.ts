/** The installed plug-ins, loaded once and kept current. */

import { useEffect, useState } from 'react';
import { pluginManager, type PluginInfo } from '../../domains/processing/taskForm/sources/plugins';

export function usePlugins(): readonly PluginInfo[] {
  const [plugins, setPlugins] = useState(pluginManager.getPlugins());
  useEffect(() => {
    const stop = pluginManager.subscribe(() => setPlugins(pluginManager.getPlugins()));
    void pluginManager.init().then(() => setPlugins(pluginManager.getPlugins()));
    return stop;
  }, []);
  return plugins;
}
