/** The options of one pipeline step: its type, profile or model, and the settings of its effect. */

import { Badge, Group, NativeSelect, SegmentedControl, Stack, Text } from '@mantine/core';
import { useMemo } from 'react';
import { QTGMC_PRESET_OPTIONS } from '../effects/effectControlSchema';
import { DEFAULT_EFFECT_VALUES as DEFAULTS } from '../effects/effectValues';
import { LabelledSlider } from '../effects/LabelledSlider';
import type { PipelineStep } from '../queue/types';
import { filterEngineOptionsByRuntime, filterEngines } from '../../models/engineCompat';
import { ScaleChoice } from '../controls/ScaleChoice';
import { distinctModelLabels, markNotDownloaded, modelNamesToAsk } from '../taskForm/sources/modelLabels';
import { useModelsOnDisk } from '../taskForm/sources/modelFilesOnDisk';
import { upscalingModelForScale } from '../taskForm/taskFormRules';
import {
  getInterpolationModelsForEngine,
  getRestorationEngineOptions,
  getRestorationModelsForEngine,
  getUpscalingModelsForEngine,
} from '../../models/modelCatalog';
import { offeredAlgorithms, profilesRunnableHere } from '../taskForm/sources/offeredEngines';
import { ProfileManager, type Profile } from '../taskForm/sources/profileManager';
import { LongestEdgeEditor } from './LongestEdgeEditor';
import { changeStepType, PIPELINE_STEP_TYPE_OPTIONS } from './pipelineSteps';

export interface StepEditorProps {
  step: PipelineStep;
  installed: readonly string[] | null;
  /** The container this step writes, when known. */
  outputContainer?: string;
  onChange: (step: PipelineStep) => void;
}

export function PipelineStepEditor({ step, installed, outputContainer, onChange }: StepEditorProps) {
  const set = (patch: Partial<PipelineStep>) => onChange({ ...step, ...patch });
  const profiles = useMemo<Profile[]>(
    () => (step.type === 'interpolation' || step.type === 'upscaling' ? profilesRunnableHere(ProfileManager.getProfiles(step.type), false) : []),
    [step.type],
  );
  const chosenProfile = step.profileId ? profiles.find((profile) => profile.id === step.profileId) : undefined;

  return (
    <Stack gap="sm" mt="sm">
      <NativeSelect
        label="Operation Type"
        data={PIPELINE_STEP_TYPE_OPTIONS.some((option) => option.value === step.type) ? [...PIPELINE_STEP_TYPE_OPTIONS] : [{ value: step.type, label: step.type }, ...PIPELINE_STEP_TYPE_OPTIONS]}
        value={step.type}
        onChange={(event) => onChange(changeStepType(step, event.currentTarget.value))}
      />

      {step.type === 'pass_resize' && <LongestEdgeEditor value={step.passResizeLongestEdge} container={outputContainer} onChange={(edge) => set({ passResizeLongestEdge: edge })} />}

      {(step.type === 'interpolation' || step.type === 'upscaling') && (
        <NativeSelect
          label="Profile"
          data={[{ value: '', label: 'Default' }, ...profiles.map((profile) => ({ value: profile.id, label: profile.name }))]}
          value={step.profileId ?? ''}
          onChange={(event) => set({ profileId: event.currentTarget.value })}
        />
      )}

      {step.type === 'interpolation' && <InterpolationModel step={step} installed={installed} onChange={set} />}
      {step.type === 'upscaling' && <UpscalingChoice step={step} installed={installed} onChange={set} />}
      {step.type === 'restoration' && <RestorationChoice step={step} installed={installed} onChange={set} />}

      {step.type === 'sharpening' && (
        <LabelledSlider
          label="Sharpness"
          min={0}
          max={100}
          step={1}
          value={Math.round((step.sharpness ?? DEFAULTS.sharpness) * 100)}
          onChange={(value) => set({ sharpness: value / 100 })}
        />
      )}
      {step.type === 'line_darken' && (
        <>
          <LabelledSlider label="Strength" min={0} max={255} step={1} value={step.lineDarkenStrength ?? DEFAULTS.lineDarkenStrength} onChange={(value) => set({ lineDarkenStrength: value })} />
          <LabelledSlider label="Luma Cap" min={0} max={255} step={1} value={step.lineDarkenCap ?? DEFAULTS.lineDarkenCap} onChange={(value) => set({ lineDarkenCap: value })} />
        </>
      )}
      {step.type === 'temporal_fix' && (
        <>
          <LabelledSlider label="Strength" min={0} max={1000} step={10} value={step.temporalStrength ?? DEFAULTS.temporalStrength} onChange={(value) => set({ temporalStrength: value })} />
          <LabelledSlider label="Radius (frames)" min={1} max={10} step={1} value={step.temporalRadius ?? DEFAULTS.temporalRadius} onChange={(value) => set({ temporalRadius: value })} />
        </>
      )}
      {step.type === 'qtgmc' && (
        <>
          <NativeSelect label="Preset" data={[...QTGMC_PRESET_OPTIONS]} value={step.qtgmcPreset ?? DEFAULTS.qtgmcPreset} onChange={(event) => set({ qtgmcPreset: event.currentTarget.value })} />
          <SegmentedControl
            data={[
              { value: 'tff', label: 'Top Field First' },
              { value: 'bff', label: 'Bottom Field First' },
            ]}
            value={step.qtgmcTff === false ? 'bff' : 'tff'}
            onChange={(value) => set({ qtgmcTff: value === 'tff' })}
          />
          <SegmentedControl
            data={[
              { value: 'same', label: 'Same FPS' },
              { value: 'double', label: 'Double FPS' },
            ]}
            value={step.qtgmcOutputFps ?? DEFAULTS.qtgmcOutputFps}
            onChange={(value) => set({ qtgmcOutputFps: value as 'same' | 'double' })}
          />
        </>
      )}

      {chosenProfile && (
        <Stack gap={4}>
          <Text size="xs" fw={500}>
            Profile Settings
          </Text>
          <Group gap={4}>
            {chosenProfile.codec && <Badge variant="outline">{chosenProfile.codec}</Badge>}
            {chosenProfile.container && <Badge variant="outline">{chosenProfile.container}</Badge>}
            {chosenProfile.engine && <Badge variant="outline">{chosenProfile.engine}</Badge>}
          </Group>
        </Stack>
      )}
    </Stack>
  );
}

function InterpolationModel({ step, installed, onChange }: { step: PipelineStep; installed: readonly string[] | null; onChange: (patch: Partial<PipelineStep>) => void }) {
  const engines = offeredAlgorithms('interpolation', { cloud: false, installed });
  const activeEngine = engines.some((option) => option.value === step.engine) ? step.engine! : (engines[0]?.value ?? 'rife');
  const catalog = getInterpolationModelsForEngine(activeEngine);
  const models = markNotDownloaded(distinctModelLabels(catalog), useModelsOnDisk('interpolation', activeEngine, null, modelNamesToAsk(catalog)));
  if (models.length === 0) return null;
  return (
    <NativeSelect
      label="Model"
      data={[{ value: '', label: 'Auto (from profile)' }, ...models.map((model) => ({ value: model.value, label: model.label }))]}
      value={step.model ?? ''}
      onChange={(event) => onChange({ model: event.currentTarget.value })}
    />
  );
}

/** Engine, model and scale of an upscaling step; with no engine chosen the step's profile decides. */
function UpscalingChoice({ step, installed, onChange }: { step: PipelineStep; installed: readonly string[] | null; onChange: (patch: Partial<PipelineStep>) => void }) {
  const engines = offeredAlgorithms('upscaling', { cloud: false, installed });
  const engine = step.engine ?? '';
  const engineOptions = !engine || engines.some((option) => option.value === engine) ? engines : [{ value: engine, label: engine }, ...engines];
  const models = engine ? getUpscalingModelsForEngine(engine) : [];
  const shown = markNotDownloaded(distinctModelLabels(models), useModelsOnDisk('upscaling', engine, null, modelNamesToAsk(models)));
  const scale = step.scale || '2x';
  return (
    <>
      <NativeSelect
        label="Engine"
        data={[{ value: '', label: 'Auto (from profile)' }, ...engineOptions.map((option) => ({ value: option.value, label: option.label }))]}
        value={engine}
        onChange={(event) => {
          const next = event.currentTarget.value;
          onChange(next ? { engine: next, model: upscalingModelForScale(getUpscalingModelsForEngine(next), scale), scale } : { engine: '', model: '' });
        }}
      />
      {models.length > 0 && (
        <NativeSelect
          label="Model"
          data={shown.map((model) => ({ value: model.value, label: model.label }))}
          value={step.model ?? ''}
          onChange={(event) => onChange({ model: event.currentTarget.value })}
        />
      )}
      {engine && <ScaleChoice models={models} model={step.model ?? ''} scale={scale} onChange={(option) => onChange({ scale: option })} />}
    </>
  );
}

function RestorationChoice({ step, installed, onChange }: { step: PipelineStep; installed: readonly string[] | null; onChange: (patch: Partial<PipelineStep>) => void }) {
  const engines = filterEngineOptionsByRuntime(filterEngines(getRestorationEngineOptions(), false), installed, false);
  const engine = step.engine || 'dpir';
  const modelEngine = step.engine || engines[0]?.value || 'dpir';
  const catalog = getRestorationModelsForEngine(modelEngine);
  const models = markNotDownloaded(distinctModelLabels(catalog), useModelsOnDisk('restoration', modelEngine, null, modelNamesToAsk(catalog)));
  const engineOptions = engines.some((option) => option.value === engine) ? engines : [{ value: engine, label: engine }, ...engines];
  return (
    <>
      <NativeSelect
        label="Engine"
        data={engineOptions.map((option) => ({ value: option.value, label: option.label }))}
        value={engine}
        onChange={(event) => onChange({ engine: event.currentTarget.value, model: '' })}
      />
      {models.length > 0 && (
        <NativeSelect
          label="Model"
          data={[{ value: '', label: '—' }, ...models.map((model) => ({ value: model.value, label: model.label }))]}
          value={step.model ?? ''}
          onChange={(event) => onChange({ model: event.currentTarget.value })}
        />
      )}
    </>
  );
}
