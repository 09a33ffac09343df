import { Accordion, Button, Group, NativeSelect, Stack, Text, UnstyledButton } from '@mantine/core';
import { useEffect, useMemo } from 'react';
import { EffectSettings } from '../../effects/EffectSettings';
import type { EffectValues } from '../../effects/effectValues';
import { isBuiltinEffectType, MODEL_TAB_BUILTIN_EFFECT_OPTIONS } from '../../effects/pipelineEffectCatalog';
import { engineBaseId, getSupportedMultipliers, isAiOperation } from '../sources/modelCatalog';
import { offeredAlgorithms } from '../sources/offeredEngines';
import { isOnnxPath, resolveOnnxPathForPrecision, resolveGroupedUpscalingSelectValue } from '../sources/onnxPrecision';
import { PluginParameterFields } from '../sources/PluginParameterFields';
import type { PluginInfo } from '../sources/plugins';
import { ProfileManager } from '../sources/profileManager';
import { useRuntimeDependencyState } from '../sources/runtimeDependencies';
import {
  backendListFor,
  changeAlgorithm,
  changeRestorationEngine,
  correctedBackend,
  correctedModel,
  correctedMultiplier,
  displayedModelOptions,
  modelListFor,
  type ModelSourcesSnapshot,
} from './modelTabRules';

const AI_OPTIONS = [
  { value: 'interpolation', label: 'Interpolation', description: 'Frame interpolation' },
  { value: 'upscaling', label: 'Upscaling', description: 'Video super-resolution' },
  { value: 'restoration', label: 'Restoration', description: 'Denoise, deblock, deband' },
];

export interface ModelTabContentProps {
  operationType: string;
  selectedProfileId: string;
  engine: string;
  backend: string;
  model: string;
  fp16?: boolean;
  onFp16Follow?: (fp16: boolean) => void;
  interpolationMultiplier: number;
  scale: string;
  isCloud: boolean;
  modelSources: ModelSourcesSnapshot;
  effectValues: EffectValues;
  onEffectChange: (patch: Partial<EffectValues>) => void;
  plugins: readonly PluginInfo[];
  selectedPluginId: string | null;
  pluginParams: Record<string, unknown>;
  onPluginParamsChange: (values: Record<string, unknown>) => void;
  onPluginChoose: (plugin: PluginInfo) => void;
  relaxUpstream: boolean;
  onOperationTypeChange: (type: string) => void;
  onProfileSelect: (id: string) => void;
  onAddProfile: () => void;
  onEditProfile: () => void;
  onDeleteProfile: () => void;
  onEngineChange: (engine: string) => void;
  onBackendChange: (backend: string) => void;
  onModelChange: (model: string) => void;
  onMultiplierChange: (multiplier: number) => void;
  onScaleChange: (scale: string) => void;
}

function OptionCard({ label, description, selected, onClick }: { label: string; description?: string; selected: boolean; onClick: () => void }) {
  return (
    <UnstyledButton
      onClick={onClick}
      aria-pressed={selected}
      p="xs"
      style={{
        borderRadius: 8,
        border: `1px solid ${selected ? 'var(--mantine-color-blue-5)' : 'var(--mantine-color-default-border)'}`,
        background: selected ? 'var(--mantine-color-blue-light)' : undefined,
      }}
    >
      <Text size="sm" fw={500}>
        {label}
      </Text>
      {description && (
        <Text size="xs" c="dimmed">
          {description}
        </Text>
      )}
    </UnstyledButton>
  );
}

/** The "Model" tab: operation, profile, engine, backend, model and factors, or an effect's or plug-in's controls. */
export function ModelTabContent(props: ModelTabContentProps) {
  const { operationType: type, engine, backend, model, isCloud, modelSources } = props;
  const { installedPackageIds: installed } = useRuntimeDependencyState();
  const ai = isAiOperation(type);
  const effect = isBuiltinEffectType(type);

  const algorithms = useMemo(
    () => (ai ? offeredAlgorithms(type, { cloud: isCloud, installed, withCommunity: true, relaxUpstream: props.relaxUpstream }) : []),
    [ai, type, isCloud, installed, props.relaxUpstream],
  );
  const backends = useMemo(() => (ai ? backendListFor(engine, isCloud, installed) : []), [ai, engine, isCloud, installed]);
  const models = useMemo(() => (ai ? modelListFor(type, engine, backend, modelSources) : []), [ai, type, engine, backend, modelSources]);
  const multipliers = useMemo(() => getSupportedMultipliers(engine), [engine]);
  const shownModels = displayedModelOptions(type, engine, model, models);
  const grouped = type === 'upscaling' || type === 'restoration';
  const candidates = models.map((option) => option.value);
  const selectValue = grouped ? resolveGroupedUpscalingSelectValue(model, shownModels, candidates, engineBaseId(engine)) : model;

  const { onBackendChange, onModelChange, onMultiplierChange } = props;
  useEffect(() => {
    const next = correctedBackend(engine, backend, backends);
    if (next !== null) onBackendChange(next);
  }, [engine, backend, backends, onBackendChange]);
  useEffect(() => {
    const next = correctedModel(type, model, models);
    if (next !== null) onModelChange(next);
  }, [type, model, models, onModelChange]);
  useEffect(() => {
    if (type !== 'interpolation') return;
    const next = correctedMultiplier(props.interpolationMultiplier, multipliers);
    if (next !== null) onMultiplierChange(next);
  }, [type, props.interpolationMultiplier, multipliers, onMultiplierChange]);

  const chooseAlgorithm = (value: string) => {
    const change =
      type === 'restoration'
        ? changeRestorationEngine(value, backend, isCloud, installed, modelSources)
        : changeAlgorithm(type, value, backend, isCloud, installed, modelSources);
    props.onEngineChange(change.engine);
    onBackendChange(change.backend);
    onModelChange(change.model);
  };

  const chooseModel = (value: string) => {
    if (!grouped || !isOnnxPath(value)) {
      onModelChange(value);
      return;
    }
    const resolved = resolveOnnxPathForPrecision(value, props.fp16 ?? false, candidates, engineBaseId(engine));
    onModelChange(resolved.path);
    if (props.fp16 !== undefined && resolved.effectiveFp16 !== props.fp16) props.onFp16Follow?.(resolved.effectiveFp16);
  };

  const profiles = ai ? ProfileManager.getProfilesForPicker(type) : [];
  const userProfileSelected = Boolean(props.selectedProfileId) && ProfileManager.getCustomProfiles().some((profile) => profile.id === props.selectedProfileId);
  const aiLabel = AI_OPTIONS.find((option) => option.value === type)?.label;
  const effectLabel = MODEL_TAB_BUILTIN_EFFECT_OPTIONS.find((option) => option.value === type)?.label;
  const selectedPlugin = type === 'custom' && props.selectedPluginId ? props.plugins.find((plugin) => plugin.manifest.id === props.selectedPluginId) : undefined;
  const openGroup = ai ? 'ai' : effect ? 'effects' : type === 'custom' ? 'plugins' : null;

  return (
    <Stack gap="md" data-testid="model-tab">
      <Accordion defaultValue={openGroup} variant="separated">
        <Accordion.Item value="ai">
          <Accordion.Control>{`AI Inference${aiLabel ? ` — ${aiLabel}` : ''}`}</Accordion.Control>
          <Accordion.Panel>
            <Group grow>
              {AI_OPTIONS.map((option) => (
                <OptionCard key={option.value} {...option} selected={type === option.value} onClick={() => props.onOperationTypeChange(option.value)} />
              ))}
            </Group>
          </Accordion.Panel>
        </Accordion.Item>
        <Accordion.Item value="effects">
          <Accordion.Control>{`Effects${effectLabel ? ` — ${effectLabel}` : ''}`}</Accordion.Control>
          <Accordion.Panel>
            <Group grow wrap="wrap">
              {MODEL_TAB_BUILTIN_EFFECT_OPTIONS.map((option) => (
                <OptionCard key={option.value} {...option} selected={type === option.value} onClick={() => props.onOperationTypeChange(option.value)} />
              ))}
            </Group>
          </Accordion.Panel>
        </Accordion.Item>
        {props.plugins.length > 0 && (
          <Accordion.Item value="plugins">
            <Accordion.Control>{`Manifest plugins${selectedPlugin ? ` — ${selectedPlugin.manifest.name || selectedPlugin.manifest.id}` : ''}`}</Accordion.Control>
            <Accordion.Panel>
              <Stack gap="xs">
                {props.plugins.map((plugin) => (
                  <OptionCard
                    key={plugin.manifest.id}
                    label={plugin.manifest.name || plugin.manifest.id}
                    description={plugin.manifest.description}
                    selected={type === 'custom' && props.selectedPluginId === plugin.manifest.id}
                    onClick={() => props.onPluginChoose(plugin)}
                  />
                ))}
              </Stack>
            </Accordion.Panel>
          </Accordion.Item>
        )}
      </Accordion>

      {ai && (
        <Stack gap={4}>
          <Group justify="space-between">
            <Text size="sm" fw={500}>
              Profile
            </Text>
            <Group gap={4}>
              {userProfileSelected && (
                <>
                  <Button size="compact-xs" variant="subtle" onClick={props.onEditProfile}>
                    Edit
                  </Button>
                  <Button size="compact-xs" variant="subtle" color="red" onClick={props.onDeleteProfile}>
                    Delete
                  </Button>
                </>
              )}
              <Button size="compact-xs" variant="light" onClick={props.onAddProfile}>
                Add Profile
              </Button>
            </Group>
          </Group>
          <NativeSelect
            aria-label="Profile"
            data={[
              ...(profiles.some((profile) => profile.id === props.selectedProfileId) ? [] : [{ value: props.selectedProfileId, label: '—' }]),
              ...profiles.map((profile) => ({ value: profile.id, label: profile.name })),
            ]}
            value={props.selectedProfileId}
            onChange={(event) => props.onProfileSelect(event.currentTarget.value)}
          />
        </Stack>
      )}

      {ai && (
        <NativeSelect
          label={type === 'restoration' ? 'Engine' : 'Algorithm'}
          data={[
            ...(algorithms.some((option) => option.value === engine) ? [] : [{ value: engine, label: engine || '—' }]),
            ...algorithms.map((option) => ({ value: option.value, label: option.label })),
          ]}
          value={engine}
          onChange={(event) => chooseAlgorithm(event.currentTarget.value)}
        />
      )}
      {ai && backends.length > 0 && (
        <NativeSelect label="Backend" data={backends} value={backend} onChange={(event) => onBackendChange(event.currentTarget.value)} />
      )}
      {ai && shownModels.length > 0 && (
        <NativeSelect
          label="Model"
          data={shownModels.map((option) => ({ value: option.value, label: option.label }))}
          value={selectValue}
          onChange={(event) => chooseModel(event.currentTarget.value)}
        />
      )}
      {type === 'interpolation' && (
        <Stack gap={4}>
          <Text size="sm" fw={500}>
            Multiplier
          </Text>
          <Group gap="xs">
            {multipliers.map((factor) => (
              <Button key={factor} size="xs" variant={props.interpolationMultiplier === factor ? 'filled' : 'default'} onClick={() => onMultiplierChange(factor)}>
                {`${factor}x`}
              </Button>
            ))}
          </Group>
        </Stack>
      )}
      {type === 'upscaling' && (
        <Stack gap={4}>
          <Text size="sm" fw={500}>
            Scale
          </Text>
          <Group gap="xs">
            {['2x', '3x', '4x'].map((scale) => (
              <Button key={scale} size="xs" variant={props.scale === scale ? 'filled' : 'default'} onClick={() => props.onScaleChange(scale)}>
                {scale}
              </Button>
            ))}
          </Group>
        </Stack>
      )}
      {effect && (
        <Accordion defaultValue="effect" variant="contained">
          <Accordion.Item value="effect">
            <Accordion.Control>Effect Options</Accordion.Control>
            <Accordion.Panel>
              <EffectSettings operationType={type} values={props.effectValues} onChange={props.onEffectChange} />
            </Accordion.Panel>
          </Accordion.Item>
        </Accordion>
      )}
      {selectedPlugin && (
        <Accordion defaultValue="plugin" variant="contained">
          <Accordion.Item value="plugin">
            <Accordion.Control>Plugin parameters</Accordion.Control>
            <Accordion.Panel>
              <PluginParameterFields parameters={selectedPlugin.manifest.parameters} values={props.pluginParams} onChange={props.onPluginParamsChange} />
            </Accordion.Panel>
          </Accordion.Item>
        </Accordion>
      )}
    </Stack>
  );
}
