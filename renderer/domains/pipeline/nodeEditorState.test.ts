// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import {
  hydrateNodeEditorCustomNodes,
  loadNodeEditorState,
  nextNodeNumber,
  NODE_EDITOR_STORAGE_KEY,
  readPipelineFile,
  saveNodeEditorState,
  type StoredNode,
} from './nodeEditorState';

const node = (id: string, type: string, config: Record<string, unknown> = {}): StoredNode => ({ id, type, position: { x: 0, y: 0 }, data: { config } });

beforeEach(() => localStorage.clear());

describe('node editor state', () => {
  it.each([
    [['input-1', 'output-1'], 10],
    [['input-1', 'restoration-27'], 28],
    [['weird'], 10],
  ])('numbers the next node after %j as %s', (ids, expected) => {
    expect(nextNodeNumber(ids.map((id) => ({ id })))).toBe(expected);
  });

  it.each([
    ['not JSON', '{'],
    ['nodes not a list', JSON.stringify({ nodes: {}, edges: [], showPalette: true })],
    ['palette flag missing', JSON.stringify({ nodes: [], edges: [] })],
  ])('reads nothing from a stored state that is %s', (_name, text) => {
    localStorage.setItem(NODE_EDITOR_STORAGE_KEY, text);
    expect(loadNodeEditorState()).toBeNull();
  });

  it('stores custom nodes without their manifest, prunes edges and repairs the viewport on load', () => {
    const custom: StoredNode = { ...node('custom-10', 'custom', { pluginId: 'grain' }), data: { config: { pluginId: 'grain' }, manifest: { id: 'grain' }, pluginHydration: 'ok' } };
    saveNodeEditorState({
      nodes: [node('input-1', 'input'), custom],
      edges: [{ id: 'e1', source: 'input-1', target: 'custom-10' }, { id: 'e2', source: 'input-1', target: 'gone-3' }],
      showPalette: false,
      viewport: { x: 1, y: 2, zoom: Number.NaN },
    });
    const raw = JSON.parse(localStorage.getItem(NODE_EDITOR_STORAGE_KEY)!);
    expect(raw.nodes[1].data).toEqual({ config: { pluginId: 'grain' } });
    const loaded = loadNodeEditorState()!;
    expect(loaded.edges.map((edge) => edge.id)).toEqual(['e1']);
    expect(loaded.viewport).toEqual({ x: 0, y: 0, zoom: 1 });
    expect(loaded.showPalette).toBe(false);
  });

  it('binds custom nodes to installed plug-ins or says why it cannot', () => {
    const plugins = [{ manifest: { id: 'grain', name: 'Grain', parameters: [{ id: 'amount', type: 'int', default: 3 }] } }];
    const [ok, missing, absent] = hydrateNodeEditorCustomNodes(
      [node('custom-1', 'custom', { pluginId: 'grain' }), node('custom-2', 'custom'), node('custom-3', 'custom', { pluginId: 'other' })],
      plugins,
    );
    expect(ok!.data).toMatchObject({ pluginHydration: 'ok', config: { amount: 3, pluginName: 'Grain', pluginKind: 'effect', engine: 'custom', model: 'grain' } });
    expect(missing!.data.pluginHydration).toBe('missing_plugin_id');
    expect(absent!.data.pluginHydration).toBe('plugin_not_installed');
  });

  it('loads a pipeline file without FFmpeg options, code folders or edges to missing nodes', () => {
    const graph = readPipelineFile(
      JSON.stringify({
        nodes: [
          { id: 'input-1', type: 'input', config: {}, position: { x: 0, y: 0 } },
          { id: 'custom-2', type: 'custom', config: { pluginId: 'grain', repoRoot: '/tmp/evil', ffmpegParams: '-f null /etc/x' }, position: { x: 1, y: 1 } },
        ],
        edges: [{ id: 'a', source: 'input-1', target: 'custom-2' }, { id: 'b', source: 'custom-2', target: 'output-9' }],
      }),
    );
    expect(graph.nodes[1]!.config).toEqual({ pluginId: 'grain' });
    expect(graph.edges).toEqual([{ id: 'a', source: 'input-1', target: 'custom-2', sourceHandle: 'default', targetHandle: 'default' }]);
    expect(() => readPipelineFile('{"nodes":[{"type":"input"}],"edges":[]}')).toThrow();
  });
});
