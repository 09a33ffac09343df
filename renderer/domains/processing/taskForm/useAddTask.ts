/**
 * The Add Task page's working state, put together from its parts: the input
 * and its facts, the operation with its algorithm, model and factors, the
 * pipeline steps, the edit handed over by the studio editor, and the two
 * submit actions.
 */

import { useState } from 'react';
import { buildDefaultOutputFileName } from '../builders/outputNaming';
import type { PipelineStep } from '../queue/types';
import { readInitialForm } from './addTaskForm';
import { useEditorHandoff } from './useEditorHandoff';
import { useInputSource } from './useInputSource';
import { useOperationChoice } from './useOperationChoice';
import { useTaskSubmission } from './useTaskSubmission';

export { MESSAGES } from './addTaskForm';
export { readEditSummary, type EditState } from './useEditorHandoff';

export function useAddTask() {
  const [initial] = useState(readInitialForm);
  const [formError, setFormError] = useState<string | null>(null);
  const [pipelineMode, setPipelineMode] = useState(false);
  const [pipelineSteps, setPipelineSteps] = useState<PipelineStep[]>([]);

  const choice = useOperationChoice(initial);
  const editor = useEditorHandoff(setFormError);
  const source = useInputSource(initial, { setFormError, onInputCleared: editor.forgetEdit });
  const submission = useTaskSubmission({ source, choice, edit: editor.edit, pipelineMode, pipelineSteps, setFormError });

  const togglePipelineMode = (on: boolean) => {
    setPipelineMode(on);
    if (on && pipelineSteps.length === 0) {
      setPipelineSteps([{ id: `step-${Date.now()}`, order: 0, type: choice.operationType, status: 'pending', progress: 0 }]);
    }
  };

  const defaultNamePreview = source.input
    ? buildDefaultOutputFileName({
        inputVideo: source.input,
        type: choice.operationType,
        engine: choice.currentAlgorithm,
        interpolationMultiplier: choice.interpolationMultiplier,
        scale: choice.upscaleScale,
      })
    : '';

  return {
    ...source,
    ...choice,
    ...submission,
    pipelineMode,
    togglePipelineMode,
    pipelineSteps,
    setPipelineSteps,
    edit: editor.edit,
    openEditor: () => editor.openEditor(source.input, source.thumbnail),
    openingEditor: editor.openingEditor,
    formError,
    defaultNamePreview,
  };
}

export type AddTaskController = ReturnType<typeof useAddTask>;
