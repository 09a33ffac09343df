/** The queue card's body: a pipeline item's steps, a studio export's timeline and output file, or a single item's model and output settings. */

import { Badge, Button, Group, NativeSelect, Stack, Text } from '@mantine/core';
import { IconFrame, IconKeyframes, IconMinimize, IconWand } from '@tabler/icons-react';
import type { QueueItem } from '../../domains/processing/queue/types';
import { useGpuState } from '../../domains/gpu/gpuStore';
import { profilesRunnableHere } from '../../domains/processing/taskForm/sources/offeredEngines';
import { ProfileManager } from '../../domains/processing/taskForm/sources/profileManager';
import { isStudioQueueItem, studioItemFacts } from '../../domains/processing/queue/studioItemFacts';
import { getQueueItemOutputSettingsLabel } from '../../domains/processing/queue/queuePageRules';

/** What the card's body offers: the profile select, "Configure", the step chips and "Configure Pipeline". */
export interface QueueItemEditActions {
  onApplyProfile(id: string, profileId: string): void;
  onConfigure(id: string): void;
  onConfigurePipeline(id: string): void;
  onEditStep(id: string, stepIndex: number): void;
}

const STEP_ICONS: Record<string, typeof IconWand> = { interpolation: IconKeyframes, upscaling: IconFrame, pass_resize: IconMinimize };

/** The item's type's profiles that run on this machine, with the item's own profile kept so the select can show it. */
function offeredProfiles(item: QueueItem) {
  const all = ProfileManager.getProfiles(item.type);
  const runnable = profilesRunnableHere(all, Boolean(item.useModal));
  const own = all.find((profile) => profile.id === item.profileId);
  return own && !runnable.includes(own) ? [own, ...runnable] : runnable;
}

export function QueueItemDetails({ item, onView, edits }: { item: QueueItem; onView(): void; edits: QueueItemEditActions }) {
  // The offered profiles follow the detected hardware.
  useGpuState();
  const processing = item.status === 'processing';
  const pending = item.status === 'pending';
  return (
    <>
      {item.isPipeline ? (
        <Stack gap={4}>
          <Text size="xs" c="dimmed">
            Pipeline Steps
          </Text>
          <Group gap={4}>
            {(item.pipelineSteps ?? []).map((step, stepIndex) => {
              const Icon = STEP_ICONS[step.type] ?? IconWand;
              const current = stepIndex === (item.currentStepIndex ?? 0);
              const done = stepIndex < (item.currentStepIndex ?? 0);
              return (
                <Badge
                  key={step.id}
                  component={pending ? 'button' : undefined}
                  aria-label={`Step ${stepIndex + 1}: ${step.type}`}
                  onClick={pending ? () => edits.onEditStep(item.id, stepIndex) : undefined}
                  style={pending ? { cursor: 'pointer' } : undefined}
                  variant={current ? 'filled' : 'light'}
                  color={done ? 'green' : undefined}
                  leftSection={<Icon size={12} />}
                  className={current && processing ? 'tavro-pulse' : undefined}
                >
                  {stepIndex + 1}
                </Badge>
              );
            })}
          </Group>
          {processing && (
            <Text size="xs">
              Processing step {(item.currentStepIndex ?? 0) + 1} of {item.pipelineSteps?.length ?? 0}
            </Text>
          )}
          <Group>
            <Button size="xs" variant="light" disabled={processing} onClick={() => edits.onConfigurePipeline(item.id)}>
              Configure Pipeline
            </Button>
          </Group>
        </Stack>
      ) : isStudioQueueItem(item) ? (
        <StudioItemDetails item={item} onView={onView} />
      ) : (
        <Group gap="lg" align="flex-end">
          <NativeSelect
            size="xs"
            label="Profile"
            value={item.profileId ?? ''}
            data={[{ value: '', label: 'Custom' }, ...offeredProfiles(item).map((profile) => ({ value: profile.id, label: profile.name }))]}
            onChange={(event) => {
              if (event.currentTarget.value) edits.onApplyProfile(item.id, event.currentTarget.value);
            }}
          />
          <Stack gap={0}>
            <Text size="xs" c="dimmed">
              Model
            </Text>
            <Text size="sm">
              {item.engine ? `${item.engine}${item.backend ? ` (${item.backend})` : ''}` : 'Not set'}
              {item.model ? ` · ${item.model}${item.fp16 === false ? ' FP32' : ' FP16'}` : ''}
            </Text>
          </Stack>
          <Stack gap={0}>
            <Text size="xs" c="dimmed">
              Output Settings
            </Text>
            <Text size="sm">{getQueueItemOutputSettingsLabel(item)}</Text>
          </Stack>
          {processing && (
            <Button size="xs" variant="subtle" onClick={onView}>
              View
            </Button>
          )}
          <Button size="xs" variant="light" onClick={() => edits.onConfigure(item.id)}>
            Configure
          </Button>
        </Group>
      )}
    </>
  );
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

/** A studio export renders its own timeline: what it holds and the file it writes, no profile or model. */
function StudioItemDetails({ item, onView }: { item: QueueItem; onView(): void }) {
  const facts = studioItemFacts(item);
  return (
    <Group gap="lg" align="flex-end" wrap="nowrap" data-testid="studio-item-details">
      <Stack gap={0} style={{ flexShrink: 0 }}>
        <Text size="xs" c="dimmed">
          Timeline
        </Text>
        <Text size="sm">
          {plural(facts.clips, 'clip')} · {plural(facts.segments, 'segment')} · {plural(facts.effectSteps, 'effect step')}
        </Text>
      </Stack>
      <Stack gap={0} style={{ minWidth: 0 }}>
        <Text size="xs" c="dimmed">
          Output
        </Text>
        <Text size="sm" truncate="start" title={facts.outputFile} data-testid="studio-output">
          {facts.outputFile}
        </Text>
      </Stack>
      {item.status === 'processing' && (
        <Button size="xs" variant="subtle" onClick={onView}>
          View
        </Button>
      )}
    </Group>
  );
}
