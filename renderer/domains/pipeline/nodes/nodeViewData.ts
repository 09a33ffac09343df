/** What a shown node carries: its stored data and the handlers its settings call. */

import type { CanvasNodeData } from '../nodeEditorState';

export interface NodeViewData extends CanvasNodeData {
  onConfigChange?: (config: Record<string, unknown>) => void;
  onBrowse?: () => void;
  onEdit?: () => void;
  onPickOutput?: () => void;
}

/** A change of some settings, merged into the node's settings. */
export type ConfigPatch = (patch: Record<string, unknown>) => void;
