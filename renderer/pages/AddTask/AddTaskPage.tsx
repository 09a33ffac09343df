import { Alert, Button, Card, Grid, Group, NativeSelect, ScrollArea, Stack, Switch, Text, TextInput, Title } from '@mantine/core';
import { IconListDetails } from '@tabler/icons-react';
import type { OperationType } from '../../domains/processing/builders/queueItemBuilders';
import { PipelineBuilder } from '../../domains/processing/pipelineBuilder/PipelineBuilder';
import { provideCatalogDisplayNames } from '../../domains/models/modelCatalog';
import { navigateTo } from '../../stores/navigationStore';
import { configureDisplayNameSources } from '../../domains/models/displayNames';
import { InputPanel } from '../../domains/processing/taskForm/InputPanel';
import { useAddTask, type AddTaskController } from '../../domains/processing/taskForm/useAddTask';
import { ChoiceButtons } from '../../domains/processing/controls/ChoiceButtons';
import { OptionCard } from '../../domains/processing/controls/OptionCard';
import { ScaleChoice } from '../../domains/processing/controls/ScaleChoice';
import { distinctModelLabels, markNotDownloaded, modelNamesToAsk } from '../../domains/processing/taskForm/sources/modelLabels';
import { useModelsOnDisk } from '../../domains/processing/taskForm/sources/modelFilesOnDisk';

provideCatalogDisplayNames((partial) => configureDisplayNameSources(partial));

const OPERATION_OPTIONS: readonly { value: OperationType; label: string; description: string }[] = [
  { value: 'interpolation', label: 'Frame Interpolation', description: 'Smooth motion' },
  { value: 'upscaling', label: 'Video Upscaling', description: 'Super-resolution' },
  { value: 'restoration', label: 'Video Restoration', description: 'Denoise, deblock' },
];

function OutputDirectoryField({ task }: { task: AddTaskController }) {
  return (
    <Stack gap={4}>
      <Text size="sm" fw={500}>
        Output Directory
      </Text>
      <Group gap="xs" wrap="nowrap">
        <TextInput
          aria-label="Output Directory"
          readOnly
          placeholder="Select output directory..."
          value={task.output}
          style={{ flex: 1 }}
          onClick={() => void task.pickOutput()}
        />
        <Button variant="default" onClick={() => void task.pickOutput()}>
          Browse
        </Button>
      </Group>
    </Stack>
  );
}

function SingleModeControls({ task }: { task: AddTaskController }) {
  const onDisk = useModelsOnDisk(task.operationType, task.currentAlgorithm, null, modelNamesToAsk(task.models));
  const modelOptions = markNotDownloaded(distinctModelLabels(task.models), task.useModal ? null : onDisk).map((option) => ({
    value: option.value,
    label: option.label,
  }));
  return (
    <Stack gap="md">
      <Stack gap={4}>
        <Text size="sm" fw={500}>
          Operation Type
        </Text>
        <Group grow gap="xs">
          {OPERATION_OPTIONS.map((option) => (
            <OptionCard key={option.value} {...option} selected={task.operationType === option.value} onClick={() => task.setOperationType(option.value)} />
          ))}
        </Group>
      </Stack>
      <Group gap="xs">
        <Text size="sm">Local</Text>
        <Switch aria-label="Cloud" checked={task.useModal} onChange={(event) => task.setUseModal(event.currentTarget.checked)} />
        <Text size="sm">Cloud</Text>
      </Group>
      <OutputDirectoryField task={task} />
      <TextInput
        label="Output Filename"
        placeholder="Optional, no extension"
        value={task.outputFilename}
        error={task.outputNameProblem}
        onChange={(event) => task.setOutputFilename(event.currentTarget.value)}
      />
      <NativeSelect
        label="Algorithm"
        data={[
          ...(task.algorithms.some((option) => option.value === task.currentAlgorithm) ? [] : [{ value: task.currentAlgorithm, label: task.currentAlgorithm || '—' }]),
          ...task.algorithms.map((option) => ({ value: option.value, label: option.label })),
        ]}
        value={task.currentAlgorithm}
        onChange={(event) => task.chooseAlgorithm(event.currentTarget.value)}
      />
      {task.operationType === 'interpolation' && (
        <>
          {modelOptions.length > 0 && (
            <NativeSelect
              label="Model"
              data={modelOptions}
              value={task.interpolationModel}
              onChange={(event) => task.setInterpolationModel(event.currentTarget.value)}
            />
          )}
          <ChoiceButtons
            label="Multiplier"
            options={task.multipliers}
            value={task.interpolationMultiplier}
            text={(factor) => `${factor}x`}
            onChange={task.setInterpolationMultiplier}
          />
        </>
      )}
      {task.operationType === 'upscaling' && (
        <>
          {modelOptions.length > 0 && (
            <NativeSelect label="Model" data={modelOptions} value={task.upscaleModel} onChange={(event) => task.setUpscaleModel(event.currentTarget.value)} />
          )}
          <ScaleChoice models={task.models} model={task.upscaleModel} scale={task.upscaleScale} onChange={task.chooseScale} />
        </>
      )}
      {task.operationType === 'restoration' && modelOptions.length > 0 && (
        <NativeSelect label="Model" data={modelOptions} value={task.restorationModel} onChange={(event) => task.setRestorationModel(event.currentTarget.value)} />
      )}
    </Stack>
  );
}

function PipelineModeControls({ task }: { task: AddTaskController }) {
  return (
    <Stack gap="md">
      <OutputDirectoryField task={task} />
      <Stack gap={2}>
        <TextInput
          label="Output Filename"
          placeholder="Optional, without extension"
          value={task.outputFilename}
          error={task.outputNameProblem}
          onChange={(event) => task.setOutputFilename(event.currentTarget.value)}
        />
        <Text size="xs" c="dimmed">
          Final output after all pipeline steps complete
        </Text>
      </Stack>
      <PipelineBuilder steps={task.pipelineSteps} onChange={task.setPipelineSteps} />
    </Stack>
  );
}

/** Where one input video becomes work for the processing queue. */
export function AddTaskPage() {
  const task = useAddTask();
  return (
    <Stack gap="md" p="md" h="100%" data-testid="page-addtask">
      <Group justify="space-between">
        <Title order={2}>Add Task</Title>
        <Group gap="md">
          <Switch label="Pipeline Mode" checked={task.pipelineMode} onChange={(event) => task.togglePipelineMode(event.currentTarget.checked)} />
          <Button variant="default" leftSection={<IconListDetails size={16} />} onClick={() => navigateTo('queue')}>
            Open Queue
          </Button>
        </Group>
      </Group>
      <ScrollArea style={{ flex: 1 }}>
        <Grid gutter="md" overflow="hidden">
          <Grid.Col span={{ base: 12, md: 7 }}>
            <InputPanel task={task} />
          </Grid.Col>
          <Grid.Col span={{ base: 12, md: 5 }}>
            <Card withBorder padding="md">{task.pipelineMode ? <PipelineModeControls task={task} /> : <SingleModeControls task={task} />}</Card>
          </Grid.Col>
        </Grid>
      </ScrollArea>
      <Stack gap="xs">
        {task.formError && (
          <Alert color="red" variant="light" data-testid="form-error">
            {task.formError}
          </Alert>
        )}
        <Group justify="flex-end">
          {task.submitBlocker && (
            <Text size="sm" c="dimmed" data-testid="submit-blocker">
              {task.submitBlocker}
            </Text>
          )}
          <Button variant="default" onClick={() => void task.addToQueue()} disabled={!task.canSubmit}>
            {task.pipelineMode ? 'Add Pipeline to Queue' : 'Add to Queue'}
          </Button>
          <Button onClick={() => void task.processNow()} disabled={!task.canSubmit || task.processing}>
            {task.pipelineMode ? 'Process Pipeline Now' : 'Process Now'}
          </Button>
        </Group>
      </Stack>
    </Stack>
  );
}

export default AddTaskPage;
