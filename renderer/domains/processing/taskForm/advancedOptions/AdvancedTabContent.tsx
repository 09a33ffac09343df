import { Accordion, Stack, Switch, Text, TextInput } from '@mantine/core';
import { buildFfmpegParams } from '../../encoding/encoderCompat';
import { CloudProcessingSwitch } from '../../controls/CloudProcessingSwitch';
import type { AdvancedOptionsState } from './advancedOptionsState';
import { DedupSection, ProcessingOptionsSection, VfrSection } from './advancedTabSections';

export { readWholeNumber } from './advancedTabSections';

export interface DetectedGpu {
  index: number;
  name: string;
  vramMb?: number;
}

export interface AdvancedTabContentProps {
  state: AdvancedOptionsState;
  gpus: readonly DetectedGpu[];
  developmentBuild: boolean;
  onChange: (patch: Partial<AdvancedOptionsState>) => void;
  onFp16Change: (fp16: boolean) => void;
}

export function gpuToggleLabel(gpu: DetectedGpu): string {
  const memory = typeof gpu.vramMb === 'number' && gpu.vramMb > 0 ? ` (${Math.round(gpu.vramMb / 1024)}GB)` : '';
  return `GPU ${gpu.index}: ${gpu.name}${memory}`;
}

/** Adds or removes a GPU index, keeping the list sorted. */
export function toggleDeviceId(ids: readonly number[], index: number): number[] {
  const next = ids.includes(index) ? ids.filter((id) => id !== index) : [...ids, index];
  return next.sort((a, b) => a - b);
}

/** The "Advanced" tab: where and how the job runs. */
export function AdvancedTabContent({ state, gpus, developmentBuild, onChange, onFp16Change }: AdvancedTabContentProps) {
  const structuredParams = buildFfmpegParams({ ...state.encoderSettings, rawOverride: undefined });
  return (
    <Accordion multiple defaultValue={['backend']} variant="separated" data-testid="advanced-tab">
      <Accordion.Item value="backend">
        <Accordion.Control>Processing Backend</Accordion.Control>
        <Accordion.Panel>
          <CloudProcessingSwitch useModal={state.useModal} gpuType={state.gpuType} gpuLabel="GPU" localText="Using local hardware" onChange={onChange} />
        </Accordion.Panel>
      </Accordion.Item>

      <ProcessingOptionsSection state={state} onChange={onChange} onFp16Change={onFp16Change} developmentBuild={developmentBuild} />

      <DedupSection state={state} onChange={onChange} />

      <VfrSection state={state} onChange={onChange} />

      {gpus.length > 1 && (
        <Accordion.Item value="gpus">
          <Accordion.Control>Multi-GPU</Accordion.Control>
          <Accordion.Panel>
            <Stack gap="xs">
              <Text size="sm" fw={500}>
                Select GPUs
              </Text>
              {gpus.map((gpu) => (
                <Switch
                  key={gpu.index}
                  label={gpuToggleLabel(gpu)}
                  checked={state.deviceIds.includes(gpu.index)}
                  onChange={() => onChange({ deviceIds: toggleDeviceId(state.deviceIds, gpu.index) })}
                />
              ))}
              <Text size="xs" c="dimmed">
                {state.deviceIds.length > 1
                  ? `Inference frames interleaved across ${state.deviceIds.length} GPUs`
                  : 'Select multiple GPUs to split inference across them'}
              </Text>
            </Stack>
          </Accordion.Panel>
        </Accordion.Item>
      )}

      <Accordion.Item value="ffmpeg">
        <Accordion.Control>FFmpeg Override</Accordion.Control>
        <Accordion.Panel>
          <Stack gap="sm">
            <Switch label="Use Raw Parameters" checked={state.useRawParams} onChange={(event) => onChange({ useRawParams: event.currentTarget.checked })} />
            {state.useRawParams && (
              <>
                <Text size="xs" c="dimmed">
                  Overrides all structured encoding settings.
                </Text>
                <TextInput
                  aria-label="Raw FFmpeg parameters"
                  placeholder={structuredParams}
                  value={state.encoderSettings.rawOverride ?? ''}
                  onChange={(event) => {
                    const typed = event.currentTarget.value;
                    const encoderSettings = { ...state.encoderSettings };
                    if (typed === '') delete encoderSettings.rawOverride;
                    else encoderSettings.rawOverride = typed;
                    onChange({ encoderSettings, ffmpegParams: typed === '' ? structuredParams : typed });
                  }}
                />
              </>
            )}
          </Stack>
        </Accordion.Panel>
      </Accordion.Item>
    </Accordion>
  );
}
