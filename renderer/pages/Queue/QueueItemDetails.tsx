/** The queue card's body: a pipeline item's steps, a studio export's timeline and output file, or a single item's model and output settings. */

import { IconFrame, IconKeyframes, IconMinimize, IconWand } from '@tabler/icons-react';
import type { QueueItem } from '../../domains/processing/queue/types';
import { useGpuState } from '../../domains/gpu/gpuStore';
import { profilesRunnableHere } from '../../domains/processing/taskForm/sources/offeredEngines';
import { ProfileManager } from '../../domains/processing/taskForm/sources/profileManager';
import { isStudioQueueItem, studioItemFacts } from '../../domains/processing/queue/studioItemFacts';
import { getQueueItemOutputSettingsLabel } from '../../domains/processing/queue/queuePageRules';
import { PlainBadge, PlainButton, PlainGroup, PlainNativeSelect, PlainStack, PlainText } from '../../shared/plainKit';

const POINTER = { cursor: 'pointer' } as const;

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
        <PlainStack gap={4}>
          <PlainText size="xs" c="dimmed">
            Pipeline Steps
          </PlainText>
          <PlainGroup gap={4}>
            {(item.pipelineSteps ?? []).map((step, stepIndex) => {
              const Icon = STEP_ICONS[step.type] ?? IconWand;
              const current = stepIndex === (item.currentStepIndex ?? 0);
              const done = stepIndex < (item.currentStepIndex ?? 0);
              return (
                <PlainBadge
                  key={step.id}
                  aria-label={`Step ${stepIndex + 1}: ${step.type}`}
                  onClick={pending ? () => edits.onEditStep(item.id, stepIndex) : undefined}
                  style={pending ? POINTER : undefined}
                  variant={current ? 'filled' : 'light'}
                  color={done ? 'green' : undefined}
                  leftSection={<Icon size={12} />}
                  className={current && processing ? 'tavro-pulse' : undefined}
                >
                  {stepIndex + 1}
                </PlainBadge>
              );
            })}
          </PlainGroup>
          {processing && (
            <PlainText size="xs">
              Processing step {(item.currentStepIndex ?? 0) + 1} of {item.pipelineSteps?.length ?? 0}
            </PlainText>
          )}
          <PlainGroup>
            <PlainButton size="xs" variant="light" disabled={processing} onClick={() => edits.onConfigurePipeline(item.id)}>
              Configure Pipeline
            </PlainButton>
          </PlainGroup>
        </PlainStack>
      ) : isStudioQueueItem(item) ? (
        <StudioItemDetails item={item} onView={onView} />
      ) : (
        <PlainGroup gap="lg" align="flex-end">
          <PlainNativeSelect
            label="Profile"
            value={item.profileId ?? ''}
            data={[{ value: '', label: 'Custom' }, ...offeredProfiles(item).map((profile) => ({ value: profile.id, label: profile.name }))]}
            onChange={(event) => {
              if (event.currentTarget.value) edits.onApplyProfile(item.id, event.currentTarget.value);
            }}
          />
          <PlainStack gap={0}>
            <PlainText size="xs" c="dimmed">
              Model
            </PlainText>
            <PlainText size="sm">
              {item.engine ? `${item.engine}${item.backend ? ` (${item.backend})` : ''}` : 'Not set'}
              {item.model ? ` · ${item.model}${item.fp16 === false ? ' FP32' : ' FP16'}` : ''}
            </PlainText>
          </PlainStack>
          <PlainStack gap={0}>
            <PlainText size="xs" c="dimmed">
              Output Settings
            </PlainText>
            <PlainText size="sm">{getQueueItemOutputSettingsLabel(item)}</PlainText>
          </PlainStack>
          {processing && (
            <PlainButton size="xs" variant="subtle" onClick={onView}>
              View
            </PlainButton>
          )}
          <PlainButton size="xs" variant="light" onClick={() => edits.onConfigure(item.id)}>
            Configure
          </PlainButton>
        </PlainGroup>
      )}
    </>
  );
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

/** A studio export renders its own timeline: what it holds and the file it writes, no profile or model. */
function StudioItemDetails({ item, onView }: { item: QueueItem; onView(): void }) {
  const facts = studioItemFacts(item);
  return (
    <PlainGroup gap="lg" align="flex-end" wrap="nowrap" data-testid="studio-item-details">
      <PlainStack gap={0} style={{ flexShrink: 0 }}>
        <PlainText size="xs" c="dimmed">
          Timeline
        </PlainText>
        <PlainText size="sm">
          {plural(facts.clips, 'clip')} · {plural(facts.segments, 'segment')} · {plural(facts.effectSteps, 'effect step')}
        </PlainText>
      </PlainStack>
      <PlainStack gap={0} style={{ minWidth: 0 }}>
        <PlainText size="xs" c="dimmed">
          Output
        </PlainText>
        <PlainText size="sm" truncate="start" title={facts.outputFile} data-testid="studio-output">
          {facts.outputFile}
        </PlainText>
      </PlainStack>
      {item.status === 'processing' && (
        <PlainButton size="xs" variant="subtle" onClick={onView}>
          View
        </PlainButton>
      )}
    </PlainGroup>
  );
}
