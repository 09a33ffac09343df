import { Accordion, NativeSelect, Stack } from '@mantine/core';
import { useEffect, useMemo } from 'react';
import { EffectSettings } from '../../effects/EffectSettings';
import type { EffectValues } from '../../effects/effectValues';
import { isBuiltinEffectType } from '../../effects/pipelineEffectCatalog';
import { engineBaseId, getSupportedMultipliers, isAiOperation } from '../../../models/modelCatalog';
import { offeredAlgorithms } from '../sources/offeredEngines';
import { collectOnnxPrecisionGroupMembers, isOnnxPath, resolveOnnxPathForPrecision, resolveGroupedUpscalingSelectValue } from '../sources/onnxPrecision';
import { distinctModelLabels, markNotDownloaded, modelNamesToAsk } from '../sources/modelLabels';
import { useModelsOnDisk } from '../sources/modelFilesOnDisk';
import { ScaleChoice } from '../../controls/ScaleChoice';
import { PluginParameterFields } from '../sources/PluginParameterFields';
import type { PluginInfo } from '../sources/plugins';
import { useRuntimeDependencyState } from '../sources/runtimeDependencies';
import { ChoiceButtons } from '../../controls/ChoiceButtons';
import { OperationPicker } from './OperationPicker';
import { ProfilePicker } from './ProfilePicker';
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
  const grouped = type === 'upscaling' || type === 'restoration';
  const candidates = models.map((option) => option.value);
  // A grouped entry stands for its FP16 and FP32 files: it is marked when neither is on disk.
  const filesOf = (value: string) =>
    grouped && isOnnxPath(value) ? [value, ...collectOnnxPrecisionGroupMembers(value, candidates, engineBaseId(engine))] : [value];
  const displayed = displayedModelOptions(type, engine, model, models);
  const onDisk = useModelsOnDisk(type, ai && !isCloud ? engine : '', backend, modelNamesToAsk(displayed, filesOf));
  const shownModels = markNotDownloaded(distinctModelLabels(displayed), isCloud ? null : onDisk, filesOf);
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

  const selectedPlugin = type === 'custom' && props.selectedPluginId ? props.plugins.find((plugin) => plugin.manifest.id === props.selectedPluginId) : undefined;

  return (
    <Stack gap="md" data-testid="model-tab">
      <OperationPicker
        type={type}
        plugins={props.plugins}
        selectedPluginId={props.selectedPluginId}
        onOperationTypeChange={props.onOperationTypeChange}
        onPluginChoose={props.onPluginChoose}
      />

      {ai && (
        <ProfilePicker
          type={type}
          selectedProfileId={props.selectedProfileId}
          onProfileSelect={props.onProfileSelect}
          onAddProfile={props.onAddProfile}
          onEditProfile={props.onEditProfile}
          onDeleteProfile={props.onDeleteProfile}
        />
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
        <ChoiceButtons label="Multiplier" options={multipliers} value={props.interpolationMultiplier} text={(factor) => `${factor}x`} onChange={onMultiplierChange} />
      )}
      {type === 'upscaling' && <ScaleChoice models={models} model={model} scale={props.scale} onChange={props.onScaleChange} />}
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
