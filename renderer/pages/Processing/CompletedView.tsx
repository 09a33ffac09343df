/** The processing page's step chips of a pipeline item and the summary shown once an item completed. */

import { Box, Button, Group, Paper, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconCheck, IconCircleCheck, IconFolder } from '@tabler/icons-react';
import { OutputFileLine, showOutputInFolder } from '../../components/processing/OutputFileLine';
import type { PipelineInfo } from '../../domains/processing/telemetry/progressStore';
import { formatElapsed, type CompletionInfo } from '../../domains/processing/telemetry/records';
import { showInFolderLabel } from '../../utils/platform';
import { ExecutionStrip } from './StageViews';
import { inputFileName, pipelineStepLabel } from '../../domains/processing/telemetry/processingView';

export function StepChips({ info }: { info: PipelineInfo }) {
  return (
    <Group gap={4} wrap="nowrap" data-testid="pipeline-steps">
      {info.steps.map((step, index) => (
        <Group key={index} gap={4} wrap="nowrap">
          {index > 0 && (
            <Box w={12} h={2} bg={info.steps[index - 1]!.status === 'completed' ? 'green.6' : 'gray.6'} />
          )}
          <Paper withBorder px={6} py={2} radius="xl">
            <Group gap={4} wrap="nowrap">
              {step.status === 'completed' ? (
                <IconCheck size={12} />
              ) : (
                <Box
                  w={8}
                  h={8}
                  className={index === info.currentStep ? 'tavro-pulse' : undefined}
                  style={{ borderRadius: 4, background: index === info.currentStep ? 'var(--mantine-color-violet-5)' : 'var(--mantine-color-gray-5)' }}
                />
              )}
              <Text size="xs">{pipelineStepLabel(step.type)}</Text>
            </Group>
          </Paper>
        </Group>
      ))}
    </Group>
  );
}

export function CompletedView({ info, onBack }: { info: CompletionInfo; onBack: () => void }) {
  const closed = info.stageHistory.filter((entry) => entry.endTime !== null || entry.stage === 'finalizing');
  return (
    <Stack p="md" gap="md" data-testid="processing-completed">
      <Group justify="space-between">
        <Title order={3}>Processing Complete</Title>
        <Group gap="xs">
          {info.outputPath && (
            <Button
              variant="default"
              leftSection={<IconFolder size={16} />}
              onClick={() => showOutputInFolder(info.outputPath!)}
            >
              {showInFolderLabel()}
            </Button>
          )}
          <Button onClick={onBack}>Back to Queue</Button>
        </Group>
      </Group>
      <Stack align="center" gap={4}>
        <ThemeIcon size={64} radius="xl" color="green">
          <IconCircleCheck size={40} />
        </ThemeIcon>
        <Title order={2}>Done</Title>
        <Text c="dimmed">{inputFileName(info.item.inputVideo)}</Text>
        {info.outputPath && <OutputFileLine path={info.outputPath} showButton={false} testId="completed-output" />}
        {info.item.completionNote && (
          <Text c="orange" ta="center" data-testid="processing-completion-note">
            {info.item.completionNote}
          </Text>
        )}
      </Stack>
      <Group justify="center" gap="xl">
        <Stack gap={0} align="center">
          <Text fw={700}>{formatElapsed(info.elapsed)}</Text>
          <Text size="xs" c="dimmed">
            Total Time
          </Text>
        </Stack>
        {info.totalFrames > 0 && (
          <Stack gap={0} align="center">
            <Text fw={700}>{info.totalFrames.toLocaleString()}</Text>
            <Text size="xs" c="dimmed">
              Frames
            </Text>
            {info.runFrames !== undefined && info.runFrames > 0 && info.runFrames < info.totalFrames && (
              <Text size="xs" c="dimmed" data-testid="completed-run-frames">
                {info.runFrames.toLocaleString()} in this run
              </Text>
            )}
          </Stack>
        )}
        {info.avgFps > 0 && (
          <Stack gap={0} align="center">
            <Text fw={700}>{info.avgFps.toFixed(1)}</Text>
            <Text size="xs" c="dimmed">
              Avg FPS
            </Text>
          </Stack>
        )}
      </Group>
      {closed.length > 0 && <ExecutionStrip entries={closed} progress={100} />}
    </Stack>
  );
}
