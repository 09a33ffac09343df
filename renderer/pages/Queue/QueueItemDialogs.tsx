/**
 * The dialogs the queue cards open: the advanced options of a single item ("Configure") or of a
 * pipeline step (its chip), the pipeline configure dialog ("Configure Pipeline") and the downscale
 * dialog of a pass_resize step. Every save goes to the queue through its actions.
 */

import { useState } from 'react';
import { PassResizeStepDialog } from '../../domains/processing/pipelineBuilder/PassResizeStepDialog';
import { PipelineConfigureDialog } from '../../domains/processing/pipelineBuilder/PipelineConfigureDialog';
import { editQueueItem, forgetDeletedProfile } from '../../domains/processing/queue/queueItemActions';
import type { QueueItem } from '../../domains/processing/queue/types';
import { AdvancedOptionsDialog } from '../../domains/processing/taskForm/advancedOptions/AdvancedOptionsDialog';
import { dialogTypeOfItem, dialogTypeOfStep, initialValuesOfItem, initialValuesOfStep, mergeIntoItem, mergeIntoStep, saveItemOptions } from '../../domains/processing/queue/queueItemEdits';

export type QueueDialogTarget =
  | { kind: 'item'; itemId: string }
  | { kind: 'pipeline'; itemId: string }
  | { kind: 'step'; itemId: string; stepIndex: number }
  | null;

export function useQueueDialogTarget() {
  return useState<QueueDialogTarget>(null);
}

export function QueueItemDialogs({ items, target, onClose }: { items: readonly QueueItem[]; target: QueueDialogTarget; onClose(): void }) {
  const item = target ? items.find((candidate) => candidate.id === target.itemId) : undefined;
  const step = target?.kind === 'step' && item ? item.pipelineSteps?.[target.stepIndex] : undefined;

  return (
    <>
      <AdvancedOptionsDialog
        opened={target?.kind === 'item' && Boolean(item)}
        onClose={onClose}
        itemId={item?.id}
        operationType={item ? dialogTypeOfItem(item) : 'interpolation'}
        currentProfileId={item?.profileId}
        isCloud={item?.useModal === true}
        initialValues={item ? initialValuesOfItem(item) : undefined}
        onProfileDeleted={() => forgetDeletedProfile(item?.profileId)}
        onSave={(record) => {
          if (item) editQueueItem(item.id, (current) => saveItemOptions(current, record));
          onClose();
        }}
      />
      <AdvancedOptionsDialog
        opened={target?.kind === 'step' && Boolean(step) && step?.type !== 'pass_resize'}
        onClose={onClose}
        itemId={item && target?.kind === 'step' ? `${item.id}_step${target.stepIndex}` : undefined}
        operationType={step ? dialogTypeOfStep(step) : 'interpolation'}
        currentProfileId={(step as { profileId?: string } | undefined)?.profileId}
        isCloud={item?.useModal === true}
        showEncodingTab={false}
        initialValues={item && step ? initialValuesOfStep(item, step) : undefined}
        onSave={(record) => {
          if (item && target?.kind === 'step') editQueueItem(item.id, (current) => mergeIntoStep(current, target.stepIndex, record));
          onClose();
        }}
      />
      <PassResizeStepDialog
        opened={target?.kind === 'step' && step?.type === 'pass_resize'}
        onClose={onClose}
        initialLongestEdge={step?.passResizeLongestEdge ?? 1080}
        onSave={(passResizeLongestEdge) => {
          if (item && target?.kind === 'step') editQueueItem(item.id, (current) => mergeIntoStep(current, target.stepIndex, { passResizeLongestEdge }));
          onClose();
        }}
      />
      <PipelineConfigureDialog
        opened={target?.kind === 'pipeline' && Boolean(item)}
        item={target?.kind === 'pipeline' ? item : null}
        onClose={onClose}
        onSave={(itemId, changes) => {
          editQueueItem(itemId, (current) => mergeIntoItem(current, changes));
          onClose();
        }}
      />
    </>
  );
}
