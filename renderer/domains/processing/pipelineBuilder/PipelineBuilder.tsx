import { ActionIcon, Badge, Button, Card, Group, Stack, Text, Tooltip } from '@mantine/core';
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
import { useState } from 'react';
import type { PipelineStep } from '../queue/types';
import { useRuntimeDependencyState } from '../taskForm/sources/runtimeDependencies';
import { INTERMEDIATE_CONTAINER } from './passResizeEncode';
import { PipelineStepEditor } from './PipelineStepEditor';
import { addStep, moveStep, removeStep, stepTypeLabel } from './pipelineSteps';

export interface PipelineBuilderProps {
  steps: readonly PipelineStep[];
  /** The container of the pipeline's final output ("mp4", ".webm"), when known. */
  finalContainer?: string;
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
export function PipelineBuilder({ steps, finalContainer, onChange }: PipelineBuilderProps) {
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
                {expanded && (
                  <PipelineStepEditor
                    step={step}
                    installed={installedPackageIds}
                    outputContainer={index === steps.length - 1 ? finalContainer : INTERMEDIATE_CONTAINER}
                    onChange={replace}
                  />
                )}
              </Card>
            </div>
          );
        })
      )}
    </Stack>
  );
}
