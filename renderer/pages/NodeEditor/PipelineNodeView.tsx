/** One node on the canvas: title, ports and the settings of its type. */

import { Button, Group, NativeSelect, NumberInput, SegmentedControl, Slider, Stack, Switch, Text, TextInput } from '@mantine/core';
import { Handle, Position, type NodeProps } from '@xyflow/react';
import { memo, useEffect } from 'react';
import { ALL_CODECS, getValidContainers } from '../../domains/processing/encoding/encoderCompat';
import { PluginParameterFields } from '../../domains/processing/taskForm/sources/PluginParameterFields';
import { filterBackendsByRuntime, getBackendsForEngine } from '../../domains/processing/taskForm/sources/engineCompat';
import {
  getDefaultRestorationModel,
  getRestorationModelsForEngine,
  getSupportedMultipliers,
  getUpscalingModelsForEngine,
  getUpscalingScalesForEngine,
  type AiOperation,
} from '../../domains/processing/taskForm/sources/modelCatalog';
import { offeredAlgorithms } from '../../domains/processing/taskForm/sources/offeredEngines';
import { useRuntimeDependencyState } from '../../domains/processing/taskForm/sources/runtimeDependencies';
import type { CanvasNodeData } from '../../domains/pipeline/nodeEditorState';
import { getDefaultBackend } from '../../shared/engineRuntimeCatalog';
import { DEFAULT_NODE_ENGINES as DEFAULT_ENGINES, defaultModelFor } from '../../domains/pipeline/nodeDefaults';
import { NODE_TYPE_REGISTRY, nodeColor, type NodeSetting } from './nodeRegistry';

export interface NodeViewData extends CanvasNodeData {
  onConfigChange?: (config: Record<string, unknown>) => void;
  onBrowse?: () => void;
  onEdit?: () => void;
  onPickOutput?: () => void;
}


function GenericSetting({ setting, config, onChange }: { setting: NodeSetting; config: Record<string, unknown>; onChange(patch: Record<string, unknown>): void }) {
  const stored = config[setting.key] ?? setting.aliases?.map((alias) => config[alias]).find((value) => value !== undefined);
  const value = stored ?? setting.default;
  const write = (next: unknown) => onChange({ [setting.key]: next, ...(setting.alsoWrites?.(next) ?? {}) });
  switch (setting.kind) {
    case 'select':
      return (
        <NativeSelect
          size="xs"
          label={setting.label}
          value={String(value)}
          data={setting.options ?? []}
          onChange={(event) => {
            const text = event.currentTarget.value;
            write(typeof setting.default === 'number' ? Number(text) : text);
          }}
        />
      );
    case 'switch':
      return <Switch size="xs" label={setting.label} checked={Boolean(value)} onChange={(event) => write(event.currentTarget.checked)} />;
    case 'percent': {
      let fraction = Number(value);
      if (fraction > 1) fraction /= 100;
      const shown = Math.min(100, Math.max(0, Math.round(fraction * 100)));
      return (
        <Stack gap={0}>
          <Text size="xs">
            {setting.label}: {(shown / 100).toFixed(2)}
          </Text>
          <Slider size="xs" min={setting.min} max={setting.max} step={setting.step} value={shown} onChange={(next) => write(next / 100)} className="nodrag" />
        </Stack>
      );
    }
    case 'slider':
      return (
        <Stack gap={0}>
          <Text size="xs">
            {setting.label}: {Number(value).toFixed(2)}
          </Text>
          <Slider size="xs" min={setting.min} max={setting.max} step={setting.step} value={Number(value)} onChange={write} className="nodrag" />
        </Stack>
      );
    case 'text':
      return <TextInput size="xs" label={setting.label} value={String(value ?? '')} onChange={(event) => write(event.currentTarget.value)} />;
    default:
      return (
        <NumberInput
          size="xs"
          label={setting.label}
          value={Number(value)}
          min={setting.min}
          max={setting.max}
          step={setting.step}
          onChange={(next) => {
            if (typeof next === 'number') write(next);
          }}
        />
      );
  }
}

function EngineSettings({ operation, config, onChange }: { operation: AiOperation; config: Record<string, unknown>; onChange(patch: Record<string, unknown>): void }) {
  const { installedPackageIds } = useRuntimeDependencyState();
  const engines = offeredAlgorithms(operation, { cloud: false, installed: installedPackageIds });
  const engine = String(config.engine ?? DEFAULT_ENGINES[operation]);
  const backendsOf = (name: string) => filterBackendsByRuntime(getBackendsForEngine(name, false), installedPackageIds, false);
  const defaultBackend = (name: string) => getDefaultBackend(name, 'windows') ?? backendsOf(name)[0]?.value ?? '';
  const backends = backendsOf(engine);
  const backend = String(config.backend ?? defaultBackend(engine));

  const engineChange = (name: string, keepBackend: boolean): Record<string, unknown> => {
    const usable = backendsOf(name);
    const patch: Record<string, unknown> = {
      engine: name,
      backend: keepBackend && usable.some((entry) => entry.value === backend) ? backend : usable[0]?.value ?? defaultBackend(name),
    };
    if (operation === 'interpolation') {
      const multipliers = getSupportedMultipliers(name);
      const current = Number(config.interpolationMultiplier ?? 2);
      patch.interpolationMultiplier = keepBackend && multipliers.includes(current) ? current : multipliers[0] ?? 2;
    }
    if (operation === 'restoration') patch.model = getDefaultRestorationModel(name);
    if (operation === 'upscaling') patch.model = defaultModelFor('upscaling', name);
    return patch;
  };

  // An engine the runtime cannot run falls back to the first one it can.
  useEffect(() => {
    if (engines.length > 0 && !engines.some((option) => option.value === engine)) onChange(engineChange(engines[0]!.value, false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [engines.map((option) => option.value).join('|'), engine]);

  const multipliers = getSupportedMultipliers(engine);
  return (
    <>
      <NativeSelect size="xs" label="Engine" value={engine} data={engines.length > 0 ? engines : [{ value: engine, label: engine }]} onChange={(event) => onChange(engineChange(event.currentTarget.value, true))} />
      <NativeSelect size="xs" label="Backend" value={backend} data={backends.length > 0 ? backends : [{ value: backend, label: backend || 'Default' }]} onChange={(event) => onChange({ backend: event.currentTarget.value })} />
      {operation === 'interpolation' && multipliers.length > 1 && (
        <NativeSelect
          size="xs"
          label="Multiplier"
          value={String(config.interpolationMultiplier ?? 2)}
          data={multipliers.map((value) => ({ value: String(value), label: `${value}x` }))}
          onChange={(event) => onChange({ interpolationMultiplier: Number(event.currentTarget.value) })}
        />
      )}
      {operation === 'interpolation' && (
        <Switch size="xs" label="Scene Detect" checked={Boolean(config.sceneDetection ?? false)} onChange={(event) => onChange({ sceneDetection: event.currentTarget.checked })} />
      )}
      {operation === 'upscaling' && (
        <NativeSelect
          size="xs"
          label="Scale"
          value={String(config.scale ?? '2x')}
          data={['2x', '3x', '4x'].filter((scale) => getUpscalingScalesForEngine(engine).length === 0 || getUpscalingScalesForEngine(engine).includes(scale) || scale === '2x')}
          onChange={(event) => onChange({ scale: event.currentTarget.value })}
        />
      )}
      {operation === 'upscaling' && getUpscalingModelsForEngine(engine).length > 0 && (
        <NativeSelect
          size="xs"
          label="Model"
          value={String(config.model ?? defaultModelFor('upscaling', engine) ?? '')}
          data={getUpscalingModelsForEngine(engine).map((option) => ({ value: option.value, label: option.label }))}
          onChange={(event) => onChange({ model: event.currentTarget.value })}
        />
      )}
      {operation === 'restoration' && (
        <NativeSelect
          size="xs"
          label="Model"
          value={String(config.model ?? getDefaultRestorationModel(engine) ?? 'denoise')}
          data={getRestorationModelsForEngine(engine).map((option) => ({ value: option.value, label: option.label }))}
          onChange={(event) => onChange({ model: event.currentTarget.value })}
        />
      )}
    </>
  );
}

const fileName = (path: unknown) => (typeof path === 'string' && path ? path.split(/[\\/]/).pop() ?? path : 'No file selected');

function NodeView({ data, type, selected }: NodeProps) {
  const nodeData = data as NodeViewData;
  const config = nodeData.config ?? {};
  const change = (patch: Record<string, unknown>) => nodeData.onConfigChange?.({ ...config, ...patch });
  const info = NODE_TYPE_REGISTRY[type] ?? { title: type, settings: [] };
  const title = type === 'custom' ? nodeData.manifest?.name ?? (config.pluginName as string | undefined) ?? 'Custom Plugin' : info.title;

  let body: React.ReactNode = null;
  if (type === 'input') {
    const edited = Array.isArray(config.editedSegments) && config.editedSegments.length > 0;
    body = (
      <>
        <Text size="xs" truncate data-testid="input-file">
          {fileName(config.filePath)}
        </Text>
        {edited && <Text size="xs" c="teal">Edited</Text>}
        <Group gap={4}>
          <Button size="compact-xs" onClick={nodeData.onBrowse}>
            Browse
          </Button>
          <Button size="compact-xs" variant="default" disabled={!config.filePath} onClick={nodeData.onEdit}>
            Edit
          </Button>
        </Group>
      </>
    );
  } else if (type === 'output') {
    const codec = String(config.codec ?? 'x264');
    const containers = [...getValidContainers(codec), 'gif', 'frames'];
    body = (
      <>
        <NativeSelect
          size="xs"
          label="Codec"
          value={codec}
          data={ALL_CODECS.map(({ value, label }) => ({ value, label }))}
          onChange={(event) => {
            const next = event.currentTarget.value;
            const valid = [...getValidContainers(next), 'gif', 'frames'];
            const container = String(config.container ?? 'mp4');
            change({ codec: next, ...(valid.includes(container) ? {} : { container: valid[0] }) });
          }}
        />
        <NativeSelect size="xs" label="Container" value={String(config.container ?? 'mp4')} data={[...new Set(containers)]} onChange={(event) => change({ container: event.currentTarget.value })} />
        <SegmentedControl
          size="xs"
          className="nodrag"
          value={String(config.audioMode ?? 'copy')}
          data={[
            { value: 'copy', label: 'Copy' },
            { value: 'transcode', label: 'AAC' },
            { value: 'discard', label: 'None' },
          ]}
          onChange={(value) => change({ audioMode: value })}
        />
        <TextInput size="xs" label="Raw FFmpeg Params (optional)" placeholder="-c:v hevc_nvenc -preset p7 -cq 18" value={String(config.rawOverride ?? '')} onChange={(event) => change({ rawOverride: event.currentTarget.value })} />
        <Button size="compact-xs" onClick={nodeData.onPickOutput}>
          Output Directory
        </Button>
        {typeof config.outputPath === 'string' && config.outputPath && (
          <Text size="xs" style={{ wordBreak: 'break-all' }} data-testid="output-folder">
            {config.outputPath}
          </Text>
        )}
      </>
    );
  } else if (type === 'interpolation' || type === 'upscaling' || type === 'restoration') {
    body = <EngineSettings operation={type} config={config} onChange={change} />;
  } else if (type === 'pass_resize') {
    const edge = Number(config.passResizeLongestEdge ?? 1080);
    body = (
      <>
        <Text size="xs">Longest side cap (px).</Text>
        <Group gap={2}>
          {[
            [1080, '1080p'],
            [1440, '1440p'],
            [2160, '4K'],
            [3840, '4K UW'],
          ].map(([value, label]) => (
            <Button key={value} size="compact-xs" variant={edge === value ? 'filled' : 'default'} onClick={() => change({ passResizeLongestEdge: value })}>
              {label}
            </Button>
          ))}
        </Group>
        <NumberInput
          size="xs"
          value={edge}
          min={64}
          step={1}
          allowDecimal={false}
          onChange={(next) => {
            if (typeof next === 'number' && Number.isInteger(next) && next >= 64) change({ passResizeLongestEdge: next });
          }}
        />
      </>
    );
  } else if (type === 'custom') {
    const hydration = nodeData.pluginHydration;
    const pluginId = typeof config.pluginId === 'string' ? config.pluginId : '';
    if (hydration === 'missing_plugin_id') {
      body = <Text size="xs" c="red">Invalid custom node: missing plugin id in config. Remove and re-add from the plugin palette.</Text>;
    } else if (hydration === 'plugin_not_installed') {
      body = <Text size="xs" c="red">{`Plugin not installed${pluginId ? `: ${pluginId}` : ''}. Install it in Hub or Plugins, or remove this node.`}</Text>;
    } else if (!nodeData.manifest) {
      body = <Text size="xs">Resolving plugin manifest…</Text>;
    } else if (!nodeData.manifest.parameters || nodeData.manifest.parameters.length === 0) {
      body = <Text size="xs">{nodeData.manifest.description || 'No parameters configured'}</Text>;
    } else {
      body = <PluginParameterFields parameters={nodeData.manifest.parameters} values={config} onChange={(values) => change(values)} />;
    }
  } else {
    body = info.settings
      .filter((setting) => !setting.when || setting.when(config))
      .map((setting) => <GenericSetting key={setting.key} setting={setting} config={config} onChange={change} />);
  }

  return (
    <Stack
      gap={6}
      p="xs"
      w={220}
      data-testid={`node-${type}`}
      style={{
        background: 'var(--mantine-color-body)',
        border: `2px solid ${selected ? 'var(--mantine-primary-color-filled)' : nodeColor(type)}`,
        borderRadius: 8,
      }}
    >
      {type !== 'input' && <Handle type="target" position={Position.Left} />}
      <Text size="sm" fw={700} style={{ color: nodeColor(type) }}>
        {title}
      </Text>
      {body}
      {type !== 'output' && <Handle type="source" position={Position.Right} />}
    </Stack>
  );
}

/** Drawn again only when its node's data, type or selection changes, not when the canvas pans or zooms. */
export const PipelineNodeView = memo(NodeView);
