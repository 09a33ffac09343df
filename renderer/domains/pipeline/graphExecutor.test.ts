import { describe, expect, it } from 'vitest';
import { graphToSteps, pruneDanglingEdges, topologicalSort, validateGraph, type PipelineGraph, type PipelineNode } from './graphExecutor';

const node = (id: string, config: Record<string, unknown> = {}): PipelineNode => ({
  id,
  type: id.replace(/-.*$/, ''),
  config,
  position: { x: 0, y: 0 },
});
const edge = (source: string, target: string) => ({ id: `${source}>${target}`, source, target, sourceHandle: 'default', targetHandle: 'default' });
const graph = (nodes: PipelineNode[], links: [string, string][] = []): PipelineGraph => ({ nodes, edges: links.map(([a, b]) => edge(a, b)) });

describe('graph validation', () => {
  it.each([
    ['no node at all', graph([]), ['Pipeline must have at least one Input node.', 'Pipeline must have at least one Output node.']],
    ['only input and output', graph([node('input-1'), node('output-1')]), ['Pipeline must have at least one processing node between Input and Output.']],
    ['two inputs', graph([node('input-1'), node('input-2'), node('output-1'), node('sharpening-3')]), ['Pipeline supports only one Input node.']],
    ['a pass resize below 64 and one that is not a number', graph([node('input-1'), node('output-1'), node('pass_resize-2', { passResizeLongestEdge: 50 }), node('pass_resize-3', { passResizeLongestEdge: 'abc' })]), [
      'Node "pass_resize-2": Downscale (pass) needs longest edge ≥ 64 (e.g. 1080).',
      'Node "pass_resize-3": Downscale (pass) needs longest edge ≥ 64 (e.g. 1080).',
    ]],
    ['a two-node cycle', graph([node('input-1'), node('output-1'), node('upscaling-2'), node('sharpening-3')], [['upscaling-2', 'sharpening-3'], ['sharpening-3', 'upscaling-2']]), ['Pipeline contains a cycle. Nodes must form a directed acyclic graph.']],
    ['an edge to a missing node', graph([node('input-1'), node('output-1'), node('upscaling-2')], [['input-1', 'gone-9']]), ['Edge references unknown target node: gone-9']],
    ['an unconnected processing node', graph([node('input-1'), node('output-1'), node('upscaling-2')]), []],
  ])('%s', (_name, input, errors) => {
    expect(validateGraph(input)).toEqual({ valid: errors.length === 0, errors });
  });

  it('prunes edges to deleted nodes before validation', () => {
    const pruned = pruneDanglingEdges(graph([node('input-1'), node('output-1'), node('upscaling-2')], [['input-1', 'gone-9'], ['input-1', 'upscaling-2']]));
    expect(pruned.edges.map((e) => e.id)).toEqual(['input-1>upscaling-2']);
  });
});

describe('graph to steps', () => {
  it('serialises parallel branches in node-list order', () => {
    const g = graph([node('input-1'), node('b-3'), node('a-2'), node('output-1')], [['input-1', 'a-2'], ['input-1', 'b-3'], ['a-2', 'output-1'], ['b-3', 'output-1']]);
    expect(topologicalSort(g).map((n) => n.id)).toEqual(['input-1', 'a-2', 'b-3', 'output-1']);
  });

  it('turns input → upscaling → sharpening → output into two ordered steps', () => {
    const g = graph(
      [node('input-1'), node('output-1'), node('sharpening-11'), node('upscaling-10', { engine: 'esrgan', backend: 'trt', scale: '4x' })],
      [['input-1', 'upscaling-10'], ['upscaling-10', 'sharpening-11'], ['sharpening-11', 'output-1']],
    );
    expect(graphToSteps(g)).toEqual([
      { id: 'upscaling-10', order: 0, type: 'upscaling', engine: 'esrgan', scale: '4x', backend: 'trt', status: 'pending', progress: 0 },
      { id: 'sharpening-11', order: 1, type: 'sharpening', sharpness: 0.5, status: 'pending', progress: 0 },
    ]);
  });

  it.each([
    ['pass resize from text', node('pass_resize-2', { passResizeLongestEdge: '720' }), { passResizeLongestEdge: 720, container: '.mp4' }],
    ['interpolation without scene detection', node('interpolation-2', { sceneDetection: false, engine: 'rife' }), { engine: 'rife' }],
    ['line darken from node keys', node('line_darken-2', { line_darken_strength: 30 }), { lineDarkenStrength: 30, lineDarkenCap: 191 }],
    ['colour fix settings travel as plug-in params', node('color_fix-2', { wavelet_levels: 3, color_strength: 0.4 }), { customPluginParams: { wavelet_levels: 3, color_strength: 0.4 } }],
    ['custom node', node('custom-2', { pluginId: 'grain', pluginName: 'Grain', pluginKind: 'effect', engine: 'custom', model: 'grain', amount: 2 }), {
      customPluginId: 'grain', customPluginKind: 'effect', engine: 'custom', model: 'grain', customPluginParams: { amount: 2 },
    }],
  ])('%s', (_name, processing, expected) => {
    const [step] = graphToSteps(graph([node('input-1'), processing, node('output-1')]));
    expect(step).toMatchObject(expected);
    if (processing.type === 'interpolation') expect(step).not.toHaveProperty('sceneDetection');
    if (processing.type === 'line_darken') expect(step!.customPluginParams).toBeUndefined();
  });
});
