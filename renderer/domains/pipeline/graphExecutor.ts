/**
 * Checks a node graph and flattens it into the ordered pipeline steps the
 * queue runs: dangling edges are pruned, the rules are applied, the nodes are
 * sorted topologically and each processing node becomes one step.
 */

import {
  EFFECT_PARAM_SCHEMA,
  isEffectSchemaType,
  readEffectField,
  type EffectFieldSchema,
} from '../processing/effects/effectParamSchema';
import type { PipelineStep } from '../processing/queue/types';
import { EFFECT_CATALOG, effectFieldsWithDefault } from '../../shared/effectCatalog';

export type NodeType =
  | 'input'
  | 'output'
  | 'interpolation'
  | 'upscaling'
  | 'hdr_convert'
  | 'pass_resize'
  | 'restoration'
  | 'color_fix'
  | 'chroma_key'
  | 'sharpening'
  | 'line_darken'
  | 'temporal_fix'
  | 'scene_detect'
  | 'custom'
  | (string & {});

export interface PipelineNode {
  id: string;
  type: NodeType;
  config: Record<string, unknown>;
  position: { x: number; y: number };
}

export interface PipelineEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle: string;
  targetHandle: string;
}

export interface PipelineGraph {
  nodes: PipelineNode[];
  edges: PipelineEdge[];
}

export interface ValidationResult {
  valid: boolean;
  errors: string[];
}

export function pruneEdgesForNodeList<E extends { source: string; target: string }>(nodes: readonly { id: string }[], edges: E[]): E[] {
  if (edges.length === 0) return edges;
  const ids = new Set(nodes.map((node) => node.id));
  return edges.filter((edge) => ids.has(edge.source) && ids.has(edge.target));
}

export function pruneDanglingEdges(graph: PipelineGraph): PipelineGraph {
  return { ...graph, edges: pruneEdgesForNodeList(graph.nodes, graph.edges) };
}

export const MIN_LONGEST_EDGE = 64;
export const DEFAULT_LONGEST_EDGE = 1080;

/** A number, or a text read by its leading decimal digits; null when neither gives a finite value. */
function readLongestEdge(value: unknown): number | null {
  let number: number;
  if (typeof value === 'number') number = value;
  else if (typeof value === 'string') number = Number.parseInt(value, 10);
  else return null;
  return Number.isFinite(number) ? number : null;
}

function hasCycle(graph: PipelineGraph): boolean {
  const ids = new Set(graph.nodes.map((node) => node.id));
  const successors = new Map<string, string[]>();
  for (const edge of graph.edges) {
    if (!ids.has(edge.source)) continue;
    successors.set(edge.source, [...(successors.get(edge.source) ?? []), edge.target]);
  }
  const visited = new Set<string>();
  const onPath = new Set<string>();
  const visit = (id: string): boolean => {
    if (onPath.has(id)) return true;
    if (visited.has(id)) return false;
    visited.add(id);
    onPath.add(id);
    for (const next of successors.get(id) ?? []) if (visit(next)) return true;
    onPath.delete(id);
    return false;
  };
  return graph.nodes.some((node) => visit(node.id));
}

export function validateGraph(graph: PipelineGraph): ValidationResult {
  const errors: string[] = [];
  const count = (type: string) => graph.nodes.filter((node) => node.type === type).length;
  const inputs = count('input');
  const outputs = count('output');
  if (inputs === 0) errors.push('Pipeline must have at least one Input node.');
  if (inputs > 1) errors.push('Pipeline supports only one Input node.');
  if (outputs === 0) errors.push('Pipeline must have at least one Output node.');
  if (outputs > 1) errors.push('Pipeline supports only one Output node.');
  if (inputs > 0 && outputs > 0 && graph.nodes.every((node) => node.type === 'input' || node.type === 'output')) {
    errors.push('Pipeline must have at least one processing node between Input and Output.');
  }
  for (const node of graph.nodes) {
    if (node.type !== 'pass_resize') continue;
    const edge = readLongestEdge(node.config?.passResizeLongestEdge);
    if (edge === null || edge < MIN_LONGEST_EDGE) {
      errors.push(`Node "${node.id}": Downscale (pass) needs longest edge ≥ 64 (e.g. 1080).`);
    }
  }
  if (hasCycle(graph)) errors.push('Pipeline contains a cycle. Nodes must form a directed acyclic graph.');
  const ids = new Set(graph.nodes.map((node) => node.id));
  for (const edge of graph.edges) {
    if (!ids.has(edge.source)) errors.push(`Edge references unknown source node: ${edge.source}`);
    if (!ids.has(edge.target)) errors.push(`Edge references unknown target node: ${edge.target}`);
  }
  return { valid: errors.length === 0, errors };
}

/** Kahn's algorithm with a first-in first-out queue; nodes on a cycle are left out. */
export function topologicalSort(graph: PipelineGraph): PipelineNode[] {
  const incoming = new Map(graph.nodes.map((node) => [node.id, 0]));
  const successors = new Map<string, string[]>();
  for (const edge of graph.edges) {
    incoming.set(edge.target, (incoming.get(edge.target) ?? 0) + 1);
    successors.set(edge.source, [...(successors.get(edge.source) ?? []), edge.target]);
  }
  const byId = new Map(graph.nodes.map((node) => [node.id, node]));
  const queue = graph.nodes.filter((node) => incoming.get(node.id) === 0);
  const result: PipelineNode[] = [];
  while (queue.length > 0) {
    const node = queue.shift()!;
    result.push(node);
    for (const next of successors.get(node.id) ?? []) {
      const left = (incoming.get(next) ?? 0) - 1;
      incoming.set(next, left);
      const target = byId.get(next);
      if (left === 0 && target) queue.push(target);
    }
  }
  return result;
}

const COPIED_FIELDS = [
  'engine', 'model', 'profileId', 'interpolationMultiplier', 'scale', 'sceneDetection', 'sensitivity_value',
  'codec', 'ffmpegParams', 'backend', 'dedupMode', 'dedupThreshold',
] as const;

/** The effect fields a step carries: the schema fields of the node types the catalog marks as step carriers. */
export const STEP_EFFECT_FIELDS: readonly string[] = EFFECT_CATALOG.effects
  .filter((entry) => entry.nodeStep)
  .flatMap((entry) => effectFieldsWithDefault(entry.type, 'schema').map((field) => field.queueKey));

const RESERVED = new Set<string>([
  ...COPIED_FIELDS, 'container', ...STEP_EFFECT_FIELDS, 'passResizeLongestEdge', 'pluginId', 'pluginKind', 'repoRoot', 'pluginName',
]);

const truthy = (value: unknown) => Boolean(value);

/** The schema fields of a node type that a step carries. */
function stepEffectSchema(type: string): EffectFieldSchema[] {
  if (!isEffectSchemaType(type)) return [];
  return EFFECT_PARAM_SCHEMA[type].filter((entry) => STEP_EFFECT_FIELDS.includes(entry.queueKey));
}

function nodeToStep(node: PipelineNode, order: number): PipelineStep {
  const config = node.config ?? {};
  const step: Record<string, unknown> = { id: node.id, order, type: node.type };
  for (const key of COPIED_FIELDS) if (truthy(config[key])) step[key] = config[key];
  if (node.type === 'pass_resize') {
    step.container = truthy(config.container) ? config.container : '.mp4';
    const edge = readLongestEdge(config.passResizeLongestEdge);
    step.passResizeLongestEdge = edge !== null && edge >= MIN_LONGEST_EDGE ? Math.round(edge) : DEFAULT_LONGEST_EDGE;
  } else if (truthy(config.container)) {
    step.container = config.container;
  }
  if (truthy(config.pluginId)) step.customPluginId = config.pluginId;
  if (truthy(config.pluginKind)) step.customPluginKind = config.pluginKind;
  if (truthy(config.repoRoot)) step.customRepoRoot = config.repoRoot;
  const schema = stepEffectSchema(node.type);
  const reserved = new Set(RESERVED);
  for (const entry of schema) {
    step[entry.queueKey] = readEffectField(entry, [config]);
    reserved.add(entry.effectKey);
    for (const alias of entry.aliases ?? []) reserved.add(alias);
  }
  const params = Object.fromEntries(Object.entries(config).filter(([key]) => !reserved.has(key)));
  if (Object.keys(params).length > 0) step.customPluginParams = params;
  step.status = 'pending';
  step.progress = 0;
  return step as PipelineStep;
}

export function graphToSteps(graph: PipelineGraph): PipelineStep[] {
  return topologicalSort(graph)
    .filter((node) => node.type !== 'input' && node.type !== 'output')
    .map((node, order) => nodeToStep(node, order));
}

export function getInputNodeConfig(graph: PipelineGraph): Record<string, unknown> | undefined {
  return graph.nodes.find((node) => node.type === 'input')?.config;
}

export function getOutputNodeConfig(graph: PipelineGraph): Record<string, unknown> | undefined {
  return graph.nodes.find((node) => node.type === 'output')?.config;
}
