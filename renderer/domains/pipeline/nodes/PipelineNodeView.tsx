/** One node on the canvas: title, ports and the settings of its type. */

import { Handle, Position, useStoreApi, type NodeProps, type ReactFlowState } from '@xyflow/react';
import { memo, useContext, useEffect, useState, type ReactNode } from 'react';
import { NODE_WIDTH } from '../canvas/canvasGraph';
import { nodeRect, overlaps } from '../canvas/keptGraph';
import { viewRect } from '../canvas/miniMapGeometry';
import { ViewMotionContext } from '../canvas/viewMotion';
import { NODE_TYPE_REGISTRY, nodeColor } from '../nodeRegistry';
import { CustomNodeBody } from './CustomNodeBody';
import { EngineSettings } from './EngineSettings';
import { GenericSetting } from './GenericSetting';
import { InputNodeBody } from './InputNodeBody';
import { LightNodeCard } from './LightNodeCard';
import type { NodeViewData } from './nodeViewData';
import { OutputNodeBody } from './OutputNodeBody';
import { kitRem, PlainStack, PlainText } from '../../../shared/plainKit';
import { PassResizeBody } from './PassResizeBody';

export type { NodeViewData } from './nodeViewData';

/** Below this zoom a node's settings are too small to use, and nodes are drawn as light cards. */
export const LIGHT_CARD_BELOW_ZOOM = 0.75;

/** Whether the node is drawn light at rest: when the view is zoomed out, or the node is out of view. */
function lightAtRest(state: ReactFlowState, id: string): boolean {
  if (state.transform[2] < LIGHT_CARD_BELOW_ZOOM) return true;
  const node = state.nodeLookup.get(id);
  if (!node || !(state.width > 0 && state.height > 0)) return false;
  const { x, y } = node.internals.positionAbsolute;
  return !overlaps({ ...nodeRect(node), x, y }, viewRect(state.transform, state.width, state.height));
}

/**
 * Whether the node is drawn as a light card: when the view is zoomed out, or when the node is out
 * of view (the canvas may hold nodes next to the view, see keptGraph). The level of detail changes
 * only while the view rests, so that a pan or zoom moves the nodes as they are drawn instead of
 * drawing them again; a node that comes into view while the view moves is light until it rests, so
 * that a gesture does not build the settings of every node it passes over.
 */
function useLightCard(id: string): boolean {
  const store = useStoreApi();
  const motion = useContext(ViewMotionContext);
  const [light, setLight] = useState(() => motion.moving || lightAtRest(store.getState(), id));
  useEffect(() => {
    let restWait: (() => void) | null = null;
    const follow = () => {
      if (!motion.moving) {
        setLight(lightAtRest(store.getState(), id));
        return;
      }
      restWait ??= motion.onRest(() => {
        restWait = null;
        follow();
      });
    };
    follow();
    const unsubscribe = store.subscribe((state, previous) => {
      if (state.transform !== previous.transform || state.width !== previous.width || state.height !== previous.height) follow();
    });
    return () => {
      unsubscribe();
      restWait?.();
    };
  }, [store, motion, id]);
  return light;
}

function NodeView({ id, data, type, selected }: NodeProps) {
  const light = useLightCard(id);
  const nodeData = data as NodeViewData;
  const config = nodeData.config ?? {};
  const change = (patch: Record<string, unknown>) => nodeData.onConfigChange?.({ ...config, ...patch });
  const info = NODE_TYPE_REGISTRY[type] ?? { title: type, settings: [] };
  const title = type === 'custom' ? nodeData.manifest?.name ?? (config.pluginName as string | undefined) ?? 'Custom Plugin' : info.title;
  if (light) return <LightNodeCard id={id} type={type} title={title} selected={Boolean(selected)} />;

  let body: ReactNode;
  if (type === 'input') body = <InputNodeBody data={nodeData} />;
  else if (type === 'output') body = <OutputNodeBody data={nodeData} change={change} />;
  else if (type === 'interpolation' || type === 'upscaling' || type === 'restoration') body = <EngineSettings operation={type} config={config} onChange={change} />;
  else if (type === 'pass_resize') body = <PassResizeBody data={nodeData} change={change} />;
  else if (type === 'custom') body = <CustomNodeBody data={nodeData} change={change} />;
  else {
    body = info.settings
      .filter((setting) => !setting.when || setting.when(config))
      .map((setting) => <GenericSetting key={setting.key} setting={setting} config={config} onChange={change} />);
  }

  return (
    <PlainStack
      gap={6}
      testId={`node-${type}`}
      style={{
        background: 'var(--mantine-color-body)',
        border: `2px solid ${selected ? 'var(--mantine-primary-color-filled)' : nodeColor(type)}`,
        borderRadius: 8,
        padding: 'var(--mantine-spacing-xs)',
        width: kitRem(NODE_WIDTH),
      }}
    >
      {type !== 'input' && <Handle type="target" position={Position.Left} />}
      <PlainText size="sm" style={{ color: nodeColor(type), fontWeight: 700 }}>
        {title}
      </PlainText>
      {body}
      {type !== 'output' && <Handle type="source" position={Position.Right} />}
    </PlainStack>
  );
}

/**
 * Drawn again only when its node's data, type or selection changes, or when the view rests across
 * the light-card threshold: not at each step of a pan or zoom, nor when the node is measured or moved.
 */
export const PipelineNodeView = memo(NodeView, (before, after) => before.data === after.data && before.type === after.type && before.selected === after.selected);
