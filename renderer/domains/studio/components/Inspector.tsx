/** Properties of the first selected clip and its effects. */

import { ActionIcon, Card, Group, NativeSelect, NumberInput, Stack, Switch, Text, Tooltip } from '@mantine/core';
import { IconPlus, IconPower, IconTrash } from '@tabler/icons-react';
import { getConfigFields, type ConfigField } from '../EffectConfigurator';
import { BUILTIN_TAVRO_EFFECT_DEFINITIONS, findEngineInDefinition } from '../../processing/effects/pipelineEffectCatalog';
import { PluginParameterFields } from '../../processing/taskForm/sources/PluginParameterFields';
import type { PluginInfo } from '../../processing/taskForm/sources/plugins';
import { formatTokenLabel } from '../../models/displayNames';
import { findClip, getAsset } from '../engine/TimelineEngine';
import type { ClipEffect, EditorProject } from '../engine/types';
import { memo } from 'react';
import { formatMinutesSeconds } from './timeFormat';

export interface InspectorProps {
  project: EditorProject;
  plugins: readonly PluginInfo[];
  onAddEffect(clipId: string): void;
  onRemoveEffect(clipId: string, effectId: string): void;
  onUpdateEffect(clipId: string, effectId: string, patch: Partial<ClipEffect>): void;
}

const pluginOf = (effect: ClipEffect, plugins: readonly PluginInfo[]) => {
  if (effect.type !== 'custom') return undefined;
  const id = typeof effect.config.pluginId === 'string' && effect.config.pluginId ? effect.config.pluginId : effect.model;
  return plugins.find((plugin) => plugin.manifest.id === id);
};

function ConfigControl({ field, value, onChange }: { field: ConfigField; value: unknown; onChange(value: unknown): void }) {
  if (field.type === 'boolean') {
    return <Switch size="xs" label={field.label} checked={Boolean(value ?? field.default)} onChange={(event) => onChange(event.currentTarget.checked)} />;
  }
  if (field.type === 'select') {
    return (
      <NativeSelect
        size="xs"
        label={field.label}
        value={String(value ?? field.default)}
        data={(field.options ?? []).map((option) => ({ value: String(option.value), label: option.label }))}
        onChange={(event) => {
          const text = event.currentTarget.value;
          onChange(text.trim() !== '' && Number.isFinite(Number(text)) ? Number(text) : text);
        }}
      />
    );
  }
  return (
    <NumberInput
      size="xs"
      label={field.label}
      value={typeof value === 'number' ? value : Number(field.default)}
      min={field.min}
      max={field.max}
      step={field.step}
      onChange={(next) => {
        if (typeof next === 'number' && Number.isFinite(next)) onChange(next);
      }}
    />
  );
}

function EffectCard({ effect, plugins, onRemove, onUpdate }: { effect: ClipEffect; plugins: readonly PluginInfo[]; onRemove(): void; onUpdate(patch: Partial<ClipEffect>): void }) {
  const plugin = pluginOf(effect, plugins);
  const title = plugin?.manifest.name ?? formatTokenLabel(effect.type);
  const definition = BUILTIN_TAVRO_EFFECT_DEFINITIONS.find((entry) => entry.type === effect.type);
  const engine = findEngineInDefinition(definition, effect.engine);
  const engineLabel = engine?.label ?? formatTokenLabel(effect.engine);
  const modelLabel = formatTokenLabel(effect.model);
  let secondary = modelLabel.toLowerCase() === engineLabel.toLowerCase() ? engineLabel : `${engineLabel} • ${modelLabel}`;
  if (secondary.toLowerCase() === title.toLowerCase()) secondary = '';
  const models = engine?.models ?? [];
  return (
    <Card withBorder p="xs" data-testid="inspector-effect">
      <Group justify="space-between" wrap="nowrap">
        <div>
          <Text size="sm" fw={600}>
            {title}
          </Text>
          {secondary && (
            <Text size="xs" c="dimmed">
              {secondary}
            </Text>
          )}
        </div>
        <Group gap={2}>
          <Tooltip label={effect.enabled ? 'Disable effect' : 'Enable effect'}>
            <ActionIcon size="sm" variant={effect.enabled ? 'light' : 'subtle'} aria-label={effect.enabled ? 'Disable effect' : 'Enable effect'} onClick={() => onUpdate({ enabled: !effect.enabled })}>
              <IconPower size={14} />
            </ActionIcon>
          </Tooltip>
          <Tooltip label="Remove effect">
            <ActionIcon size="sm" variant="subtle" color="red" aria-label="Remove effect" onClick={onRemove}>
              <IconTrash size={14} />
            </ActionIcon>
          </Tooltip>
        </Group>
      </Group>
      {effect.enabled && (
        <Stack gap={6} mt={6}>
          {plugin ? (
            <PluginParameterFields parameters={plugin.manifest.parameters} values={effect.config} onChange={(values) => onUpdate({ config: { ...effect.config, ...values } })} />
          ) : (
            <>
              {models.length > 0 && (
                <NativeSelect size="xs" label="Model" value={effect.model} data={models.map((model) => ({ value: model, label: formatTokenLabel(model) }))} onChange={(event) => onUpdate({ model: event.currentTarget.value })} />
              )}
              {getConfigFields(effect.type).map((field) => (
                <ConfigControl key={field.key} field={field} value={effect.config[field.key]} onChange={(value) => onUpdate({ config: { ...effect.config, [field.key]: value } })} />
              ))}
            </>
          )}
        </Stack>
      )}
    </Card>
  );
}

const two = (label: string, value: string) => (
  <Group justify="space-between">
    <Text size="xs" c="dimmed">
      {label}
    </Text>
    <Text size="xs">{value}</Text>
  </Group>
);

function InspectorView({ project, plugins, onAddEffect, onRemoveEffect, onUpdateEffect }: InspectorProps) {
  const clipId = project.selection.clipIds[0];
  const found = clipId ? findClip(project, clipId) : undefined;
  if (!found) {
    return (
      <Text size="xs" c="dimmed" p="sm" data-testid="inspector">
        Select a clip to view properties
      </Text>
    );
  }
  const { clip } = found;
  const asset = getAsset(project, clip.assetId);
  const name = asset ? (asset.label.length > 24 ? `${asset.label.slice(0, 24)}...` : asset.label) : 'Unknown';
  return (
    <Stack gap="xs" p="xs" data-testid="inspector">
      <Card withBorder p="xs">
        <Text size="sm" fw={600} mb={4}>
          Clip
        </Text>
        {two('Name', name)}
        {two('Position', formatMinutesSeconds(clip.position))}
        {two('Duration', formatMinutesSeconds(clip.duration))}
        {two('In Point', formatMinutesSeconds(clip.inPoint))}
        {two('Out Point', formatMinutesSeconds(clip.outPoint))}
        {asset?.resolution && two('Resolution', `${asset.resolution.width}x${asset.resolution.height}`)}
      </Card>
      <Group justify="space-between">
        <Text size="sm" fw={600}>
          Effects
        </Text>
        <Tooltip label="Add effect">
          <ActionIcon size="sm" variant="light" aria-label="Add effect" onClick={() => onAddEffect(clip.id)}>
            <IconPlus size={14} />
          </ActionIcon>
        </Tooltip>
      </Group>
      {clip.effects.length === 0 ? (
        <>
          <Text size="xs" c="dimmed">
            No effects applied
          </Text>
          <Text size="xs" c="dimmed">
            Drag from the effects panel or click +
          </Text>
        </>
      ) : (
        clip.effects.map((effect) => (
          <EffectCard
            key={effect.id}
            effect={effect}
            plugins={plugins}
            onRemove={() => onRemoveEffect(clip.id, effect.id)}
            onUpdate={(patch) => onUpdateEffect(clip.id, effect.id, patch)}
          />
        ))
      )}
    </Stack>
  );
}

/** Re-renders only when the inspected clip, the bin or the plug-ins change. */
function sameInspection(a: InspectorProps, b: InspectorProps): boolean {
  const id = a.project.selection.clipIds[0];
  if (id !== b.project.selection.clipIds[0] || a.plugins !== b.plugins || a.project.mediaBin !== b.project.mediaBin) return false;
  return !id || findClip(a.project, id)?.clip === findClip(b.project, id)?.clip;
}

export const Inspector = memo(InspectorView, sameInspection);
