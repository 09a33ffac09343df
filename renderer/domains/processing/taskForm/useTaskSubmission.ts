/**
 * The Add Task page's two submit actions: "Add to Queue" and "Process Now".
 * Both check the form first, build the queue item from every choice on the
 * page and insert it; "Process Now" also starts the queue.
 */

import { useEffect, useRef, useState } from 'react';
import { outputFileNameProblem } from '../builders/outputNaming';
import { validateAddTaskInput } from '../builders/validation';
import { DEFAULT_FFMPEG_PARAMS } from '../encoding/encoderSettings';
import { getGpuState } from '../../gpu/gpuStore';
import { withFreeOutputName } from '../queue/freeOutputName';
import { getQueueState, insertQueueItem } from '../queue/queueStore';
import type { PipelineStep } from '../queue/types';
import { ProfileManager } from './sources/profileManager';
import { createQueueItemForSubmission, type SubmissionMode } from './submission';
import { getTaskFormState } from './taskFormStore';
import { fileSystem } from '../../../bridge/fileSystem';
import { START_QUEUE_EVENT } from '../../../bridge/events';
import { emitEvent } from '../../../services/shell';
import { showToast } from '../../../services/toast';
import { navigateTo } from '../../../stores/navigationStore';
import { getSettings } from '../../settings/settingsStore';
import { MESSAGES } from './addTaskForm';
import type { EditState } from './useEditorHandoff';
import type { InputSource } from './useInputSource';
import type { OperationChoice } from './useOperationChoice';

export interface SubmissionParts {
  source: InputSource;
  choice: OperationChoice;
  edit: EditState;
  pipelineMode: boolean;
  pipelineSteps: PipelineStep[];
  setFormError: (update: string | null | ((current: string | null) => string | null)) => void;
}

export function useTaskSubmission({ source, choice, edit, pipelineMode, pipelineSteps, setFormError }: SubmissionParts) {
  const [processing, setProcessing] = useState(false);
  const processingRef = useRef(false);
  const { input, output } = source;

  // A typed output name that cannot be used holds both buttons, its reason shown under the field.
  const outputNameProblem = outputFileNameProblem(source.outputFilename);
  const validate = () =>
    validateAddTaskInput({ inputVideo: input, outputPath: output, isPipelineMode: pipelineMode, pipelineSteps }) ?? outputNameProblem ?? undefined;

  // A shown error is checked again on every change of what it is about.
  useEffect(() => {
    setFormError((current) =>
      current !== null && validateAddTaskInput({ inputVideo: input, outputPath: output, isPipelineMode: pipelineMode, pipelineSteps }) === undefined ? null : current,
    );
  }, [input, output, pipelineMode, pipelineSteps, setFormError]);

  // A typed output name names one task's file: once that task is queued the field empties, so the
  // next task (a pipeline too) never takes it unseen, and an empty field means the automatic name.
  const build = (mode: SubmissionMode) =>
    createQueueItemForSubmission(
      {
        input,
        output,
        thumbnail: source.thumbnail || getTaskFormState().thumbnail,
        outputFilename: source.outputFilename,
        operationType: choice.operationType,
        isPipelineMode: pipelineMode,
        pipelineSteps,
        runInCloud: choice.useModal,
        mediaInfo: source.mediaInfo,
        editedSegments: edit.segments,
        editedClips: edit.clips,
        studioPlan: edit.studioPlan,
        selectedProfileId: choice.selectedProfileId,
        interpolationAlgorithm: choice.interpolationAlgorithm,
        interpolationModel: choice.interpolationModel,
        interpolationMultiplier: choice.interpolationMultiplier,
        upscaleScale: choice.upscaleScale,
        upscaleEngine: choice.upscaleEngine,
        upscaleModel: choice.upscaleModel,
        restorationCodec: choice.restorationCodec,
        restorationContainer: choice.restorationContainer,
        restorationEngine: choice.restorationEngine,
        restorationModel: choice.restorationModel,
        restorationFfmpegParams: DEFAULT_FFMPEG_PARAMS,
      },
      mode,
      {
        settings: getSettings(),
        gpu: getGpuState(),
        getProfile: (id) => ProfileManager.getProfile(id),
        getDefaultProfile: (type) => ProfileManager.getDefaultProfile(type),
      },
    );

  const addToQueue = async () => {
    const problem = validate();
    if (problem) {
      setFormError(problem);
      return;
    }
    setFormError(null);
    insertQueueItem(await withFreeOutputName(build('queue'), getQueueState().items, fileSystem.exists), { mode: 'queue' });
    source.forgetOutputFilename();
    navigateTo('queue');
  };

  const processNow = async () => {
    if (processingRef.current) return;
    const problem = validate();
    if (problem) {
      setFormError(problem);
      return;
    }
    setFormError(null);
    processingRef.current = true;
    setProcessing(true);
    try {
      insertQueueItem(await withFreeOutputName(build('process'), getQueueState().items, fileSystem.exists), {
        mode: 'process_now',
        prepend: true,
      });
      source.forgetOutputFilename();
      try {
        await emitEvent(START_QUEUE_EVENT);
      } catch (error) {
        console.error('[AddTask] Auto-start failed:', error);
        showToast('danger', MESSAGES.autoStartFailed);
      }
    } finally {
      processingRef.current = false;
      setProcessing(false);
      setTimeout(() => navigateTo('processing'), 300);
    }
  };

  const canSubmit = Boolean(input) && Boolean(output) && (!pipelineMode || pipelineSteps.length > 0) && !outputNameProblem;
  // Why the two buttons are off, said beside them.
  const submitBlocker = canSubmit ? null : (validate() ?? null);

  return { addToQueue, processNow, processing, canSubmit, submitBlocker, outputNameProblem };
}
