/** Sections of the advanced tab: scene detection and precision, deduplication, and frame-rate correction. */

import { Accordion, Group, NativeSelect, Slider, Stack, Switch, Text, TextInput } from '@mantine/core';
import type { AdvancedOptionsState, VfrMode } from './advancedOptionsState';

const SCENE_MODELS = [
  { value: 'efficientnetv2_rife46', label: 'EfficientNet V2 + RIFE (recommended)' },
  { value: 'efficientnetv2', label: 'EfficientNet V2 (256px)' },
  { value: 'efficientformerv2', label: 'EfficientFormer V2 (224px)' },
  { value: 'efficientnetv2_small', label: 'EfficientNet V2 Small (48x27, fastest)' },
];

const DEDUP_MODES = [
  { value: 'off', label: 'Off' },
  { value: 'fast', label: 'Fast (PlaneStats)' },
  { value: 'accurate', label: 'Accurate (correlation)' },
];

const VFR_MODES = [
  { value: 'off', label: 'Off' },
  { value: 'auto', label: 'Auto-detect' },
  { value: 'manual', label: 'Manual' },
];

/** A whole-number field where 0 shows as empty. */
export function readWholeNumber(text: string): number {
  const value = parseInt(text, 10);
  return Number.isNaN(value) ? 0 : value;
}

export interface SectionProps {
  state: AdvancedOptionsState;
  onChange: (patch: Partial<AdvancedOptionsState>) => void;
}

export function ProcessingOptionsSection({ state, onChange, onFp16Change, developmentBuild }: SectionProps & { onFp16Change: (fp16: boolean) => void; developmentBuild: boolean }) {
  return (
    <Accordion.Item value="options">
      <Accordion.Control>Processing Options</Accordion.Control>
      <Accordion.Panel>
        <Stack gap="sm">
          <Switch label="Scene Detection" checked={state.sceneDetection} onChange={(event) => onChange({ sceneDetection: event.currentTarget.checked })} />
          {state.sceneDetection && (
            <>
              <Switch
                label="Custom Sensitivity"
                checked={state.sensitivityOverride}
                onChange={(event) => onChange({ sensitivityOverride: event.currentTarget.checked })}
              />
              {state.sensitivityOverride && (
                <Stack gap={2}>
                  <Text size="sm">Threshold: {state.sensitivityValue.toFixed(2)}</Text>
                  <Slider thumbLabel="Threshold" min={0.01} max={0.5} step={0.01} value={state.sensitivityValue} onChange={(sensitivityValue) => onChange({ sensitivityValue })} />
                  <Text size="xs" c="dimmed">
                    Lower = more sensitive (more scene changes detected). Default: 0.100
                  </Text>
                </Stack>
              )}
              <Switch
                label="ML Scene Detection"
                checked={state.mlSceneDetection}
                onChange={(event) => onChange({ mlSceneDetection: event.currentTarget.checked })}
              />
              {state.mlSceneDetection && (
                <Stack gap={2}>
                  <NativeSelect
                    label="Scene Model"
                    data={[...(SCENE_MODELS.some((option) => option.value === state.sceneModel) ? [] : [{ value: state.sceneModel, label: '—' }]), ...SCENE_MODELS]}
                    value={state.sceneModel}
                    onChange={(event) => onChange({ sceneModel: event.currentTarget.value })}
                  />
                  <Text size="xs" c="dimmed">
                    ML models use higher thresholds (~0.5-0.9). The EfficientNet+RIFE model uses optical flow for more stable detection.
                  </Text>
                </Stack>
              )}
            </>
          )}
          <Switch label="Half Precision (FP16)" checked={state.fp16} onChange={(event) => onFp16Change(event.currentTarget.checked)} />
          {developmentBuild && (
            <Switch
              label="Experimental Spandrel Direct"
              checked={state.experimentalSpandrelDirect}
              onChange={(event) => onChange({ experimentalSpandrelDirect: event.currentTarget.checked })}
            />
          )}
        </Stack>
      </Accordion.Panel>
    </Accordion.Item>
  );
}

export function DedupSection({ state, onChange }: SectionProps) {
  return (
    <Accordion.Item value="dedup">
      <Accordion.Control>Deduplication</Accordion.Control>
      <Accordion.Panel>
        <Stack gap="sm">
          <NativeSelect label="Mode" data={DEDUP_MODES} value={state.dedupMode} onChange={(event) => onChange({ dedupMode: event.currentTarget.value as AdvancedOptionsState['dedupMode'] })} />
          {state.dedupMode !== 'off' && (
            <Stack gap={2}>
              <Text size="sm">Threshold: {state.dedupThreshold.toFixed(3)}</Text>
              <Slider thumbLabel="Deduplication threshold" min={0.001} max={0.5} step={0.001} value={state.dedupThreshold} onChange={(dedupThreshold) => onChange({ dedupThreshold })} />
              <Text size="xs" c="dimmed">
                Higher threshold removes more frames. For live-action, start around 0.001-0.005.
              </Text>
            </Stack>
          )}
        </Stack>
      </Accordion.Panel>
    </Accordion.Item>
  );
}

export function VfrSection({ state, onChange }: SectionProps) {
  return (
    <Accordion.Item value="vfr">
      <Accordion.Control>VFR Correction</Accordion.Control>
      <Accordion.Panel>
        <Stack gap="sm">
          <NativeSelect label="Mode" data={VFR_MODES} value={state.vfrMode} onChange={(event) => onChange({ vfrMode: event.currentTarget.value as VfrMode })} />
          {state.vfrMode === 'manual' && (
            <Group grow>
              <TextInput
                label="FPS Numerator"
                placeholder="e.g. 24000"
                value={state.vfrFpsNum === 0 ? '' : String(state.vfrFpsNum)}
                onChange={(event) => onChange({ vfrFpsNum: readWholeNumber(event.currentTarget.value) })}
              />
              <TextInput
                label="FPS Denominator"
                placeholder="e.g. 1001"
                value={state.vfrFpsDen === 0 ? '' : String(state.vfrFpsDen)}
                onChange={(event) => onChange({ vfrFpsDen: readWholeNumber(event.currentTarget.value) })}
              />
            </Group>
          )}
          <Text size="xs" c="dimmed">
            Forces constant frame rate to prevent audio desync with variable frame rate sources.
          </Text>
        </Stack>
      </Accordion.Panel>
    </Accordion.Item>
  );
}
