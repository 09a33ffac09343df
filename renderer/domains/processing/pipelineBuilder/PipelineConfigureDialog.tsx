import { Alert, Button, Group, Modal, Stack, Tabs, Text } from '@mantine/core';
import { useEffect, useState } from 'react';
import { ensureFileExtension, sanitizeOutputFileNameInput } from '../builders/outputNaming';
import { validateAddTaskInput } from '../builders/validation';
import { encoderSettingsFromLegacy, legacyContainerDotFromEncoderSettings } from '../encoding/encoderCompat';
import { DEFAULT_FFMPEG_PARAMS, type EncoderSettings } from '../encoding/encoderSettings';
import { EncodingTabContent } from '../encoding/EncodingTabContent';
import type { PipelineStep, QueueItem } from '../queue/types';
import { PipelineBuilder } from './PipelineBuilder';
import { renumberSteps } from './pipelineSteps';
import { CloudProcessingSwitch } from '../controls/CloudProcessingSwitch';

export type PipelineConfiguration = Pick<
  QueueItem,
  'pipelineSteps' | 'encoderSettings' | 'codec' | 'container' | 'ffmpegParams' | 'useModal' | 'gpuType' | 'outputFileName'
>;

export interface PipelineConfigureDialogProps {
  opened: boolean;
  item: QueueItem | null | undefined;
  onClose: () => void;
  onSave: (itemId: string, changes: PipelineConfiguration) => void;
}

interface DialogState {
  steps: PipelineStep[];
  encoderSettings: EncoderSettings;
  codec: string;
  container: string;
  ffmpegParams: string;
  useModal: boolean;
  gpuType: string;
  outputFileName: string;
}

export function pipelineDialogStateFromItem(item: QueueItem): DialogState {
  const encoderSettings = item.encoderSettings ?? encoderSettingsFromLegacy(item.codec, item.container, item.ffmpegParams);
  return {
    steps: (item.pipelineSteps ?? []).map((step) => ({ ...step })),
    encoderSettings,
    codec: item.codec ?? 'x264',
    container: legacyContainerDotFromEncoderSettings(encoderSettings) ?? item.container ?? '.mp4',
    ffmpegParams: item.ffmpegParams ?? DEFAULT_FFMPEG_PARAMS,
    useModal: item.useModal === true,
    gpuType: item.gpuType ?? 'l40s',
    outputFileName: item.outputFileName ?? '',
  };
}

/** The fields the queue merges into the item when the dialog is saved. */
export function pipelineConfigurationFromState(state: DialogState): PipelineConfiguration {
  const container = state.encoderSettings.container;
  const name = ensureFileExtension(sanitizeOutputFileNameInput(state.outputFileName), container);
  return {
    pipelineSteps: renumberSteps(state.steps),
    encoderSettings: state.encoderSettings,
    codec: state.codec,
    container: container === 'frames' ? 'frames' : `.${container}`,
    ffmpegParams: state.ffmpegParams,
    useModal: state.useModal,
    gpuType: state.gpuType,
    outputFileName: name === '' ? undefined : name,
  };
}

/** Edits a queued pipeline item's steps, processing place and final-output encoding. */
export function PipelineConfigureDialog({ opened, item, onClose, onSave }: PipelineConfigureDialogProps) {
  const [tab, setTab] = useState<string | null>('pipeline');
  const [state, setState] = useState<DialogState | null>(null);

  useEffect(() => {
    if (opened && item) {
      setTab('pipeline');
      setState(pipelineDialogStateFromItem(item));
    }
  }, [opened, item]);

  const patch = (changes: Partial<DialogState>) => setState((current) => (current ? { ...current, ...changes } : current));
  const problem = state
    ? validateAddTaskInput({ inputVideo: 'x', outputPath: 'x', isPipelineMode: true, pipelineSteps: state.steps })
    : undefined;

  const save = () => {
    if (!item || !state || problem) return;
    onSave(item.id, pipelineConfigurationFromState(state));
    onClose();
  };

  return (
    <Modal opened={opened} onClose={onClose} title="Configure Pipeline" size="lg" centered>
      {state && (
        <Stack gap="md">
          <Tabs value={tab} onChange={setTab}>
            <Tabs.List>
              <Tabs.Tab value="pipeline">Pipeline</Tabs.Tab>
              <Tabs.Tab value="processing">Processing</Tabs.Tab>
              <Tabs.Tab value="encoding">Encoding</Tabs.Tab>
            </Tabs.List>
            <Tabs.Panel value="pipeline" pt="sm">
              <PipelineBuilder steps={state.steps} finalContainer={state.encoderSettings.container} onChange={(steps) => patch({ steps })} />
            </Tabs.Panel>
            <Tabs.Panel value="processing" pt="sm">
              <Stack gap="sm">
                <Text fw={500}>Processing Backend</Text>
                <CloudProcessingSwitch
                  useModal={state.useModal}
                  gpuType={state.gpuType}
                  gpuLabel="Cloud GPU"
                  localText="Using local hardware for every pipeline step"
                  onChange={patch}
                />
              </Stack>
            </Tabs.Panel>
            <Tabs.Panel value="encoding" pt="sm">
              <Stack gap="sm">
                <Text fw={500}>Final Output Encoding</Text>
                <EncodingTabContent
                  encoderSettings={state.encoderSettings}
                  onEncoderSettingsChange={(encoderSettings) => patch({ encoderSettings })}
                  onCodecChange={(codec) => patch({ codec })}
                  onContainerChange={(container) => patch({ container })}
                  onFfmpegParamsChange={(ffmpegParams) => patch({ ffmpegParams })}
                  onUseRawParamsChange={() => undefined}
                  outputFileName={state.outputFileName}
                  onOutputFileNameChange={(outputFileName) => patch({ outputFileName })}
                />
              </Stack>
            </Tabs.Panel>
          </Tabs>
          {problem && (
            <Alert color="red" variant="light">
              {problem}
            </Alert>
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              Cancel
            </Button>
            <Button onClick={save} disabled={Boolean(problem)}>
              Save Pipeline
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}
