/**
 * The node editor's canvas state kept in web storage, node numbering, and the
 * reading of saved pipeline files.
 */

import { stripCustomNodeVolatileData, type PluginHydrationState } from '../plugins/nodeEditorPluginHydration';
import type { PluginManifest } from '../processing/taskForm/sources/plugins';
import { pruneEdgesForNodeList, type PipelineGraph } from './graphExecutor';

export const NODE_EDITOR_STORAGE_KEY = 'tavro-node-editor-state-v1';
export const DEFAULT_NODE_EDITOR_VIEWPORT = { x: 0, y: 0, zoom: 1 } as const;
export const FIRST_NODE_NUMBER = 10;

export interface CanvasNodeData {
  config: Record<string, unknown>;
  manifest?: PluginManifest;
  pluginHydration?: PluginHydrationState;
  [member: string]: unknown;
}

export interface StoredNode {
  id: string;
  type: string;
  position: { x: number; y: number };
  selected?: boolean;
  data: CanvasNodeData;
  [member: string]: unknown;
}

export interface StoredEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  [member: string]: unknown;
}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export interface NodeEditorPersistedState {
  nodes: StoredNode[];
  edges: StoredEdge[];
  showPalette: boolean;
  viewport: Viewport;
}

export const INITIAL_OUTPUT_CONFIG = { codec: 'x264', container: 'mp4', audioMode: 'copy' } as const;

export function initialNodes(): StoredNode[] {
  return [
    { id: 'input-1', type: 'input', position: { x: 0, y: 200 }, data: { config: {} } },
    { id: 'output-1', type: 'output', position: { x: 500, y: 200 }, data: { config: { ...INITIAL_OUTPUT_CONFIG } } },
  ];
}

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

const isViewport = (value: unknown): value is Viewport =>
  Boolean(value) &&
  typeof value === 'object' &&
  ['x', 'y', 'zoom'].every((key) => typeof (value as Record<string, unknown>)[key] === 'number' && Number.isFinite((value as Record<string, number>)[key]));

export function loadNodeEditorState(): NodeEditorPersistedState | null {
  try {
    const text = storage()?.getItem(NODE_EDITOR_STORAGE_KEY);
    if (!text) return null;
    const value = JSON.parse(text) as Partial<NodeEditorPersistedState> | null;
    if (!value || !Array.isArray(value.nodes) || !Array.isArray(value.edges) || typeof value.showPalette !== 'boolean') return null;
    const nodes = value.nodes.filter((node): node is StoredNode => Boolean(node) && typeof node.id === 'string');
    return {
      nodes,
      edges: pruneEdgesForNodeList(nodes, value.edges as StoredEdge[]),
      showPalette: value.showPalette,
      viewport: isViewport(value.viewport) ? value.viewport : { ...DEFAULT_NODE_EDITOR_VIEWPORT },
    };
  } catch (error) {
    console.warn('[NodeEditor] Stored canvas unreadable:', error);
    return null;
  }
}

export function saveNodeEditorState(state: NodeEditorPersistedState): void {
  try {
    storage()?.setItem(NODE_EDITOR_STORAGE_KEY, JSON.stringify({ ...state, nodes: stripCustomNodeVolatileData(state.nodes) }));
  } catch (error) {
    console.warn('[NodeEditor] Failed to store the canvas:', error);
  }
}

export function clearNodeEditorState(): void {
  try {
    storage()?.removeItem(NODE_EDITOR_STORAGE_KEY);
  } catch (error) {
    console.warn('[NodeEditor] Failed to remove the stored canvas:', error);
  }
}

/** One more than the largest number ending a node id, at least 10. */
export function nextNodeNumber(nodes: readonly { id: string }[]): number {
  let largest = 0;
  for (const node of nodes) {
    const match = /-(\d+)$/.exec(node.id);
    if (match) largest = Math.max(largest, Number(match[1]));
  }
  return Math.max(FIRST_NODE_NUMBER, largest + 1);
}

/** A loaded pipeline file may not choose FFmpeg options or the folder a plug-in's code is read from. */
const UNTRUSTED_FILE_KEYS = ['ffmpegParams', 'repoRoot'];

/** Reads a saved pipeline file as a graph; throws when it is not one. */
export function readPipelineFile(text: string): PipelineGraph {
  const value = JSON.parse(text) as Partial<PipelineGraph> | null;
  if (!value || !Array.isArray(value.nodes) || !Array.isArray(value.edges)) throw new Error('not a pipeline graph');
  const nodes = value.nodes.map((node) => {
    if (!node || typeof node.id !== 'string' || typeof node.type !== 'string') throw new Error('bad node');
    const config = node.config && typeof node.config === 'object' ? { ...node.config } : {};
    for (const key of UNTRUSTED_FILE_KEYS) delete config[key];
    const position = node.position && Number.isFinite(node.position.x) && Number.isFinite(node.position.y) ? node.position : { x: 0, y: 0 };
    return { id: node.id, type: node.type, config, position };
  });
  const edges = value.edges.map((edge) => {
    if (!edge || typeof edge.source !== 'string' || typeof edge.target !== 'string') throw new Error('bad edge');
    return {
      id: typeof edge.id === 'string' ? edge.id : `${edge.source}-${edge.target}`,
      source: edge.source,
      target: edge.target,
      sourceHandle: edge.sourceHandle ?? 'default',
      targetHandle: edge.targetHandle ?? 'default',
    };
  });
  return { nodes, edges: pruneEdgesForNodeList(nodes, edges) };
}
