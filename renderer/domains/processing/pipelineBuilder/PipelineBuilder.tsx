import { ActionIcon, Badge, Button, Card, Group, NativeSelect, SegmentedControl, Slider, Stack, Text, TextInput, Tooltip } from '@mantine/core';
import {
  IconChevronDown,
  IconChevronUp,
  IconClock,
  IconEye,
  IconFrame,
  IconGripVertical,
  IconKeyframes,
  IconMinimize,
  IconPencil,
  IconPlus,
  IconSparkles,
  IconTrash,
  IconVideo,
  IconWand,
  type Icon,
} from '@tabler/icons-react';
import { useEffect, useMemo, useState } from 'react';
import { QTGMC_PRESET_OPTIONS } from '../effects/effectControlSchema';
import type { PipelineStep } from '../queue/types';
import { filterEngineOptionsByRuntime, filterEngines } from '../taskForm/sources/engineCompat';
import { getInterpolationModelsForEngine, getRestorationEngineOptions, getRestorationModelsForEngine } from '../taskForm/sources/modelCatalog';
import { offeredAlgorithms, profilesRunnableHere } from '../taskForm/sources/offeredEngines';
import { ProfileManager, type Profile } from '../taskForm/sources/profileManager';
import { useRuntimeDependencyState } from '../taskForm/sources/runtimeDependencies';
import {
  addStep,
  changeStepType,
  DEFAULT_PASS_RESIZE_EDGE,
  moveStep,
  PASS_RESIZE_PRESETS,
  PIPELINE_STEP_TYPE_OPTIONS,
  readLongestEdge,
  removeStep,
  stepTypeLabel,
} from './pipelineSteps';

export interface PipelineBuilderProps {
  steps: readonly PipelineStep[];
  onChange: (steps: PipelineStep[]) => void;
}

const STEP_ICONS: Record<string, Icon> = {
  interpolation: IconKeyframes,
  upscaling: IconFrame,
  restoration: IconWand,
  sharpening: IconSparkles,
  line_darken: IconPencil,
  temporal_fix: IconClock,
  qtgmc: IconWand,
  scene_detect: IconEye,
  pass_resize: IconMinimize,
};

/** The step list of a pipeline: add, remove, reorder by dragging, and each step's own options. */
export function PipelineBuilder({ steps, onChange }: PipelineBuilderProps) {
  const [expandedId, setExpandedId] = useState<string | null>(() => steps[0]?.id ?? null);
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [overId, setOverId] = useState<string | null>(null);
  const { installedPackageIds } = useRuntimeDependencyState();

  const add = () => {
    const change = addStep(steps);
    setExpandedId(change.expandedId);
    onChange(change.steps);
  };
  const remove = (id: string) => {
    const change = removeStep(steps, id, expandedId);
    setExpandedId(change.expandedId);
    onChange(change.steps);
  };
  const drop = (targetId: string) => {
    if (draggedId) {
      const moved = moveStep(steps, draggedId, targetId);
      if (moved) onChange(moved);
    }
    setDraggedId(null);
    setOverId(null);
  };
  const replace = (next: PipelineStep) => onChange(steps.map((step) => (step.id === next.id ? next : step)));

  return (
    <Stack gap="sm" data-testid="pipeline-builder">
      <Group justify="space-between" align="flex-start">
        <div>
          <Text fw={600}>Pipeline Steps</Text>
          <Text size="xs" c="dimmed">
            Operations will be executed in order from top to bottom
          </Text>
        </div>
        <Button size="xs" leftSection={<IconPlus size={14} />} onClick={add}>
          Add Step
        </Button>
      </Group>
      {steps.length === 0 ? (
        <Card withBorder padding="lg">
          <Text fw={500} ta="center">
            No steps added yet
          </Text>
          <Text size="sm" c="dimmed" ta="center">
            Click "Add Step" to start building your pipeline
          </Text>
        </Card>
      ) : (
        steps.map((step, index) => {
          const StepIcon = STEP_ICONS[step.type] ?? IconVideo;
          const expanded = expandedId === step.id;
          return (
            <div
              key={step.id}
              data-testid={`pipeline-step-${index}`}
              onDragOver={(event) => {
                event.preventDefault();
                if (overId !== step.id) setOverId(step.id);
              }}
              onDrop={(event) => {
                event.preventDefault();
                drop(step.id);
              }}
              style={{
                opacity: draggedId === step.id ? 0.4 : 1,
                borderTop: overId === step.id && draggedId !== step.id ? '2px solid var(--mantine-color-blue-5)' : '2px solid transparent',
              }}
            >
              <Card withBorder padding="sm">
                <Group justify="space-between" wrap="nowrap">
                  <Group gap="xs" wrap="nowrap">
                    <span
                      draggable
                      aria-label="Drag to reorder"
                      data-testid={`pipeline-step-handle-${index}`}
                      onDragStart={(event) => {
                        event.dataTransfer?.setData('text/plain', step.id);
                        setDraggedId(step.id);
                      }}
                      onDragEnd={() => {
                        setDraggedId(null);
                        setOverId(null);
                      }}
                      style={{ cursor: 'grab', display: 'flex' }}
                    >
                      <IconGripVertical size={16} />
                    </span>
                    <Badge variant="light" size="sm">
                      {index + 1}
                    </Badge>
                    <StepIcon size={16} />
                    <Text size="sm" fw={500}>
                      {stepTypeLabel(step.type)}
                    </Text>
                  </Group>
                  <Group gap={4} wrap="nowrap">
                    <ActionIcon
                      variant="subtle"
                      aria-label={expanded ? 'Collapse' : 'Expand'}
                      onClick={() => setExpandedId(expanded ? null : step.id)}
                    >
                      {expanded ? <IconChevronUp size={16} /> : <IconChevronDown size={16} />}
                    </ActionIcon>
                    <Tooltip label="Remove Step">
                      <ActionIcon variant="subtle" color="red" aria-label="Remove Step" onClick={() => remove(step.id)}>
                        <IconTrash size={16} />
                      </ActionIcon>
                    </Tooltip>
                  </Group>
                </Group>
                {expanded && <StepEditor step={step} installed={installedPackageIds} onChange={replace} />}
              </Card>
            </div>
          );
        })
      )}
    </Stack>
  );
}

interface StepEditorProps {
  step: PipelineStep;
  installed: readonly string[] | null;
  onChange: (step: PipelineStep) => void;
}

function StepEditor({ step, installed, onChange }: StepEditorProps) {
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

      {step.type === 'pass_resize' && <LongestEdgeEditor value={step.passResizeLongestEdge} onChange={(edge) => set({ passResizeLongestEdge: edge })} />}

      {(step.type === 'interpolation' || step.type === 'upscaling') && (
        <NativeSelect
          label="Profile"
          data={[{ value: '', label: 'Default' }, ...profiles.map((profile) => ({ value: profile.id, label: profile.name }))]}
          value={step.profileId ?? ''}
          onChange={(event) => set({ profileId: event.currentTarget.value })}
        />
      )}

      {step.type === 'interpolation' && <InterpolationModel step={step} installed={installed} onChange={set} />}
      {step.type === 'restoration' && <RestorationChoice step={step} installed={installed} onChange={set} />}

      {step.type === 'sharpening' && (
        <LabelledSlider
          label="Sharpness"
          min={0}
          max={100}
          step={1}
          value={Math.round((step.sharpness ?? 0.5) * 100)}
          onChange={(value) => set({ sharpness: value / 100 })}
        />
      )}
      {step.type === 'line_darken' && (
        <>
          <LabelledSlider label="Strength" min={0} max={255} step={1} value={step.lineDarkenStrength ?? 48} onChange={(value) => set({ lineDarkenStrength: value })} />
          <LabelledSlider label="Luma Cap" min={0} max={255} step={1} value={step.lineDarkenCap ?? 191} onChange={(value) => set({ lineDarkenCap: value })} />
        </>
      )}
      {step.type === 'temporal_fix' && (
        <>
          <LabelledSlider label="Strength" min={0} max={1000} step={10} value={step.temporalStrength ?? 400} onChange={(value) => set({ temporalStrength: value })} />
          <LabelledSlider label="Radius (frames)" min={1} max={10} step={1} value={step.temporalRadius ?? 6} onChange={(value) => set({ temporalRadius: value })} />
        </>
      )}
      {step.type === 'qtgmc' && (
        <>
          <NativeSelect label="Preset" data={[...QTGMC_PRESET_OPTIONS]} value={step.qtgmcPreset ?? 'medium'} onChange={(event) => set({ qtgmcPreset: event.currentTarget.value })} />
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
            value={step.qtgmcOutputFps ?? 'same'}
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
  const models = getInterpolationModelsForEngine(activeEngine);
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

function RestorationChoice({ step, installed, onChange }: { step: PipelineStep; installed: readonly string[] | null; onChange: (patch: Partial<PipelineStep>) => void }) {
  const engines = filterEngineOptionsByRuntime(filterEngines(getRestorationEngineOptions(), false), installed, false);
  const engine = step.engine || 'dpir';
  const modelEngine = step.engine || engines[0]?.value || 'dpir';
  const models = getRestorationModelsForEngine(modelEngine);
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

function LongestEdgeEditor({ value, onChange }: { value: number | undefined; onChange: (edge: number) => void }) {
  const shown = typeof value === 'number' && Number.isFinite(value) ? value : DEFAULT_PASS_RESIZE_EDGE;
  const [draft, setDraft] = useState(String(shown));
  useEffect(() => setDraft(String(shown)), [shown]);
  return (
    <Stack gap="xs">
      <Text size="sm" fw={500}>
        Longest edge (px)
      </Text>
      <Text size="xs" c="dimmed">
        Same as Settings → Performance → Resolution cap: downscale if the longest side exceeds this value. Intermediate encode uses H.264 CRF 18;
        audio uses your encoder settings when set on the pipeline item.
      </Text>
      <Group gap="xs">
        {PASS_RESIZE_PRESETS.map((preset) => (
          <Button key={preset.value} size="xs" variant={shown === preset.value ? 'filled' : 'default'} onClick={() => onChange(preset.value)}>
            {preset.label}
          </Button>
        ))}
      </Group>
      <TextInput
        aria-label="Longest edge (px)"
        type="number"
        min={64}
        value={draft}
        onChange={(event) => {
          const text = event.currentTarget.value;
          setDraft(text);
          const edge = readLongestEdge(text);
          if (edge !== null) onChange(edge);
        }}
        onBlur={() => setDraft(String(shown))}
      />
    </Stack>
  );
}

interface LabelledSliderProps {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  onChange: (value: number) => void;
}

export function LabelledSlider({ label, min, max, step, value, onChange }: LabelledSliderProps) {
  return (
    <Stack gap={2}>
      <Group justify="space-between">
        <Text size="sm">{label}</Text>
        <Text size="sm" c="dimmed">
          {value}
        </Text>
      </Group>
      <Slider thumbLabel={label} min={min} max={max} step={step} value={value} onChange={onChange} />
    </Stack>
  );
}
