/** The installed plug-ins, kept current, with the canvas's custom nodes bound to them. */

import { useEffect, useState, type Dispatch, type SetStateAction } from 'react';
import type { StoredNode } from '../nodeEditorState';
import { hydrateNodeEditorCustomNodes } from '../../plugins/nodeEditorPluginHydration';
import { pluginManager, type PluginInfo } from '../../processing/taskForm/sources/plugins';
import { useStore } from '../../../utils/useStore';
import type { CanvasNode } from '../canvas/canvasGraph';
import { sameOrNext } from '../canvas/keptGraph';

export function useInstalledPlugins(setNodes: Dispatch<SetStateAction<CanvasNode[]>>): readonly PluginInfo[] {
  const plugins = useStore(pluginManager.state, (state) => state.plugins);
  const [pluginsReady, setPluginsReady] = useState(false);

  useEffect(() => {
    void pluginManager.init().then(() => setPluginsReady(true));
  }, []);

  // Custom nodes bind to the installed plug-ins once known, and again when that set changes. A graph
  // that binding leaves as it was keeps its array, so that the canvas is not drawn again for nothing.
  const pluginIds = plugins.map((plugin) => plugin.manifest.id).sort().join('|');
  useEffect(() => {
    if (!pluginsReady) return;
    setNodes((current) => sameOrNext(current, hydrateNodeEditorCustomNodes(current as unknown as StoredNode[]) as unknown as CanvasNode[]));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pluginsReady, pluginIds]);

  return plugins;
}
