/**
 * The Add Task page's working state: the input and its facts, the operation
 * with its algorithm, model and factors, the pipeline steps, the edit handed
 * over by the studio editor, and the two submit actions.
 */

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { StudioPlan } from '../../bridge/records';
import { downloadMediaFromUrl, selectOutputDirectory, selectVideoFile } from '../../frontendCommandBridge';
import { buildDefaultOutputFileName } from '../../domains/processing/builders/outputNaming';
import type { OperationType } from '../../domains/processing/builders/queueItemBuilders';
import { validateAddTaskInput } from '../../domains/processing/builders/validation';
import { DEFAULT_FFMPEG_PARAMS } from '../../domains/processing/encoding/encoderSettings';
import { fileSystem } from '../../bridge/fileSystem';
import { insertQueueItem } from '../../domains/processing/queue/queueStore';
import { deleteThumbnailIfUnreferenced } from '../../domains/processing/queue/thumbnailLifecycle';
import type { PipelineStep, VideoSegment } from '../../domains/processing/queue/types';
import { parseEngineBase } from '../../domains/processing/taskForm/engineIds';
import type { MediaInfo } from '../../domains/processing/taskForm/mediaStats';
import {
  clearHandoff,
  getStudioEditorStarter,
  getVideoEditorState,
  setEditorOrigin,
  subscribeVideoEditor,
  type EditSummary,
} from '../../domains/processing/taskForm/sources/editorHandoff';
import { getGpuState } from '../../domains/gpu/gpuStore';
import {
  getDefaultRestorationModel,
  getInterpolationModelsForEngine,
  getRestorationModelsForEngine,
  getSupportedMultipliers,
  getUpscalingModelsForEngine,
  type EngineOption,
  type ModelOption,
} from '../../domains/processing/taskForm/sources/modelCatalog';
import { offeredAlgorithms } from '../../domains/processing/taskForm/sources/offeredEngines';
import { ProfileManager, type Profile } from '../../domains/processing/taskForm/sources/profileManager';
import { useRuntimeDependencyState } from '../../domains/processing/taskForm/sources/runtimeDependencies';
import { createQueueItemForSubmission, type SubmissionMode } from '../../domains/processing/taskForm/submission';
import {
  chooseTaskProfile,
  dedupeModelOptions,
  detectHardware,
  modelAfterScaleChange,
  profileForAlgorithm,
  upscalingModelForScale,
  validModel,
} from '../../domains/processing/taskForm/taskFormRules';
import { getTaskFormState, updateTaskForm } from '../../domains/processing/taskForm/taskFormStore';
import { emitEvent } from '../../services/shell';
import { showToast } from '../../services/toast';
import { navigateTo } from '../../stores/navigationStore';
import { getSettings, subscribeSettings } from '../../stores/settingsStore';
import { generateThumbnail, readMediaInfo } from '../../bridge/processingCommands';
import { getHardwareInfo, getInferenceBackend } from '../../frontendCommandBridge';

const OPERATIONS: readonly OperationType[] = ['interpolation', 'upscaling', 'restoration'];

export const MESSAGES = {
  emptyUrl: 'Paste a URL to continue.',
  ingestFailed: 'Failed to ingest URL. Check the link and try again.',
  noDuration: 'Could not determine video duration. Make sure the selected file is a valid video.',
  editorFailed: 'Failed to open video editor. Make sure the selected file is valid.',
  autoStartFailed: 'Task was queued, but auto-start failed. Start processing from Queue.',
};

export interface EditState {
  edited: boolean;
  summary: EditSummary | null;
  segments: VideoSegment[] | null;
  clips: unknown;
  studioPlan: StudioPlan | null;
}

const NO_EDIT: EditState = { edited: false, summary: null, segments: null, clips: null, studioPlan: null };

const isOperation = (value: string): value is OperationType => (OPERATIONS as readonly string[]).includes(value);

/** The summary of a hand-over, when its counts and duration read as finite numbers. */
export function readEditSummary(value: unknown): EditSummary | null {
  if (!value || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  const totalSegments = Number(record.totalSegments);
  const totalDuration = Number(record.totalDuration);
  const additionalClipsCount = Number(record.additionalClipsCount);
  if (![totalSegments, totalDuration, additionalClipsCount].every(Number.isFinite)) return null;
  return { totalSegments, totalDuration, additionalClipsCount, hasAdditionalClips: Boolean(record.hasAdditionalClips) };
}

const hasEntries = (value: unknown): boolean =>
  Array.isArray(value) ? value.length > 0 : Boolean(value) && typeof value === 'object' && Object.keys(value as object).length > 0;

function readInitialForm() {
  const stored = getTaskFormState();
  const operationType: OperationType = isOperation(stored.operationType) ? stored.operationType : 'interpolation';
  const own = (active: boolean, value: string, fallback: string) => (active && value !== '' ? value : fallback);
  const multiplier = Number(stored.interpolationMultiplier);
  return {
    operationType,
    input: stored.input,
    output: stored.output,
    outputFilename: stored.outputFilename,
    thumbnail: stored.thumbnail,
    interpolationModel: own(operationType === 'interpolation', stored.interpolationModel, ''),
    interpolationMultiplier: operationType === 'interpolation' && stored.interpolationMultiplier !== '' && Number.isFinite(multiplier) ? multiplier : 2,
    upscaleScale: own(operationType === 'upscaling', stored.upscalingScale, '2x'),
    upscaleEngine: own(operationType === 'upscaling', stored.upscalingEngine, 'shufflecugan'),
    upscaleModel: own(operationType === 'upscaling', stored.upscalingModel, ''),
    restorationCodec: own(operationType === 'restoration', stored.restorationCodec, 'x264'),
    restorationContainer: own(operationType === 'restoration', stored.restorationContainer, '.mp4'),
    restorationEngine: own(operationType === 'restoration', stored.restorationEngine, 'dpir'),
    restorationModel: own(operationType === 'restoration', stored.restorationModel, 'denoise'),
  };
}

export function useAddTask() {
  const [initial] = useState(readInitialForm);
  const settings = useSyncExternalStore(subscribeSettings, getSettings, getSettings);
  const { installedPackageIds } = useRuntimeDependencyState();

  const [pipelineMode, setPipelineMode] = useState(false);
  const [pipelineSteps, setPipelineSteps] = useState<PipelineStep[]>([]);
  const [operationType, setOperationType] = useState<OperationType>(initial.operationType);
  const [input, setInput] = useState(initial.input);
  const [output, setOutput] = useState(initial.output);
  const [outputFilename, setOutputFilename] = useState(initial.outputFilename);
  const [thumbnail, setThumbnail] = useState('');
  const [urlText, setUrlText] = useState('');
  const [fetching, setFetching] = useState(false);
  const [selectedProfileId, setSelectedProfileId] = useState('');
  const [profileCandidates, setProfileCandidates] = useState<Profile[]>([]);
  const [interpolationModel, setInterpolationModel] = useState(initial.interpolationModel);
  const [interpolationMultiplier, setInterpolationMultiplier] = useState(initial.interpolationMultiplier);
  const [interpolationAlgorithm, setInterpolationAlgorithm] = useState('cain');
  const [upscaleScale, setUpscaleScale] = useState(initial.upscaleScale);
  const [upscaleEngine, setUpscaleEngine] = useState(initial.upscaleEngine);
  const [upscaleModel, setUpscaleModel] = useState(initial.upscaleModel);
  const [restorationCodec] = useState(initial.restorationCodec);
  const [restorationContainer] = useState(initial.restorationContainer);
  const [restorationEngine, setRestorationEngine] = useState(initial.restorationEngine);
  const [restorationModel, setRestorationModel] = useState(initial.restorationModel);
  const [useModal, setUseModal] = useState(false);
  const [mediaInfo, setMediaInfo] = useState<MediaInfo | null>(null);
  const [mediaLoading, setMediaLoading] = useState(false);
  const [edit, setEdit] = useState<EditState>(NO_EDIT);
  const [formError, setFormError] = useState<string | null>(null);
  const [hardwareDetected, setHardwareDetected] = useState(false);
  const [processing, setProcessing] = useState(false);
  const [openingEditor, setOpeningEditor] = useState(false);
  const inputRequest = useRef(0);
  const shownThumbnail = useRef('');
  shownThumbnail.current = thumbnail;
  const processingRef = useRef(false);

  // What outlives the page goes to the task form store.
  useEffect(() => updateTaskForm({ input }), [input]);
  useEffect(() => updateTaskForm({ output }), [output]);
  useEffect(() => updateTaskForm({ outputFilename }), [outputFilename]);
  useEffect(() => updateTaskForm({ operationType }), [operationType]);
  useEffect(() => {
    if (thumbnail) updateTaskForm({ thumbnail });
  }, [thumbnail]);
  useEffect(() => {
    if (operationType === 'interpolation') updateTaskForm({ interpolationModel, interpolationMultiplier: String(interpolationMultiplier) });
  }, [operationType, interpolationModel, interpolationMultiplier]);
  useEffect(() => {
    if (operationType === 'upscaling') updateTaskForm({ upscalingEngine: upscaleEngine, upscalingScale: upscaleScale, upscalingModel: upscaleModel });
  }, [operationType, upscaleEngine, upscaleScale, upscaleModel]);
  useEffect(() => {
    if (operationType === 'restoration') {
      updateTaskForm({ restorationCodec, restorationContainer, restorationEngine, restorationModel });
    }
  }, [operationType, restorationCodec, restorationContainer, restorationEngine, restorationModel]);

  // Hardware once, when the page opens.
  useEffect(() => {
    let live = true;
    void detectHardware(getHardwareInfo, getInferenceBackend).finally(() => {
      if (live) setHardwareDetected(true);
    });
    return () => {
      live = false;
    };
  }, []);

  // Profiles after hardware detection and whenever the operation or the processing place changes.
  useEffect(() => {
    if (!hardwareDetected) return;
    const { candidates, selected } = chooseTaskProfile(operationType, useModal);
    setProfileCandidates(candidates);
    setSelectedProfileId(selected?.id ?? '');
    if (operationType === 'interpolation' && selected) {
      const base = parseEngineBase(selected.engine);
      if (base) setInterpolationAlgorithm(base);
      if (selected.model) setInterpolationModel((current) => current || selected.model);
    }
  }, [hardwareDetected, operationType, useModal]);

  const algorithms: EngineOption[] = useMemo(
    () => offeredAlgorithms(operationType, { cloud: useModal, installed: installedPackageIds }),
    // The settings decide whether unsupported engines are shown.
    [operationType, useModal, installedPackageIds, settings.showUnsupportedEngines],
  );
  const currentAlgorithm = operationType === 'interpolation' ? interpolationAlgorithm : operationType === 'upscaling' ? upscaleEngine : restorationEngine;
  const algorithmOffered = algorithms.some((option) => option.value === currentAlgorithm);

  // A selected algorithm that is not offered gives way to the first one.
  useEffect(() => {
    if (algorithmOffered || algorithms.length === 0) return;
    const first = algorithms[0]!.value;
    if (operationType === 'interpolation') {
      setInterpolationAlgorithm(first);
      setInterpolationModel('');
    } else if (operationType === 'upscaling') {
      setUpscaleEngine(first);
      setUpscaleModel('');
    } else {
      setRestorationEngine(first);
      setRestorationModel(getDefaultRestorationModel(first));
    }
  }, [algorithmOffered, algorithms, operationType]);

  const models: ModelOption[] = useMemo(() => {
    if (!algorithmOffered) return [];
    if (operationType === 'interpolation') return dedupeModelOptions(getInterpolationModelsForEngine(interpolationAlgorithm));
    if (operationType === 'upscaling') return getUpscalingModelsForEngine(upscaleEngine);
    return getRestorationModelsForEngine(restorationEngine);
  }, [algorithmOffered, operationType, interpolationAlgorithm, upscaleEngine, restorationEngine]);
  const multipliers = useMemo(() => getSupportedMultipliers(interpolationAlgorithm), [interpolationAlgorithm]);

  // The selected model and multiplier stay among what is offered.
  useEffect(() => {
    if (operationType === 'interpolation') {
      const next = validModel(interpolationModel, models, false);
      if (next !== null) setInterpolationModel(next);
    } else if (operationType === 'upscaling') {
      const next = validModel(upscaleModel, models, true);
      if (next !== null) setUpscaleModel(next);
    } else {
      const next = validModel(restorationModel, models, false);
      if (next !== null) setRestorationModel(next);
    }
  }, [models, operationType, interpolationModel, upscaleModel, restorationModel]);
  useEffect(() => {
    if (multipliers.length > 0 && !multipliers.includes(interpolationMultiplier)) setInterpolationMultiplier(multipliers[0]!);
  }, [multipliers, interpolationMultiplier]);

  const chooseAlgorithm = (value: string) => {
    if (operationType === 'interpolation') {
      setInterpolationAlgorithm(value);
      const profile = profileForAlgorithm(profileCandidates, value);
      if (profile) {
        setSelectedProfileId(profile.id);
        setInterpolationModel(profile.model || '');
      } else {
        setInterpolationModel('');
      }
    } else if (operationType === 'upscaling') {
      setUpscaleEngine(value);
      setUpscaleModel(upscalingModelForScale(getUpscalingModelsForEngine(value), upscaleScale));
    } else {
      setRestorationEngine(value);
      setRestorationModel(getDefaultRestorationModel(value));
    }
  };

  const chooseScale = (scale: string) => {
    setUpscaleScale(scale);
    setUpscaleModel((current) => modelAfterScaleChange(models, current, scale));
  };

  // Showing and remembering thumbnails.
  const makeThumbnail = useCallback(async (filePath: string, request: number) => {
    try {
      const path = await generateThumbnail(filePath);
      if (!path || request !== inputRequest.current) return;
      const known = getTaskFormState().thumbnail || shownThumbnail.current;
      setThumbnail(path);
      updateTaskForm({ thumbnail: path });
      if (known && known !== path) void deleteThumbnailIfUnreferenced(known, { taskFormThumbnail: path });
    } catch (error) {
      console.error('[AddTask] Thumbnail generation failed:', error);
    }
  }, []);

  // A new input: its thumbnail and its facts.
  useEffect(() => {
    const request = ++inputRequest.current;
    if (!input) {
      setMediaInfo(null);
      setMediaLoading(false);
      return;
    }
    const stored = getTaskFormState().thumbnail;
    void (async () => {
      if (stored) {
        try {
          if (await fileSystem.exists(stored)) {
            if (request === inputRequest.current) setThumbnail(stored);
          } else {
            await makeThumbnail(input, request);
          }
        } catch (error) {
          if (String(error).includes('forbidden path')) {
            if (request === inputRequest.current) setThumbnail(stored);
          } else {
            await makeThumbnail(input, request);
          }
        }
      } else {
        await makeThumbnail(input, request);
      }
    })();
    setMediaLoading(true);
    readMediaInfo<MediaInfo>(input)
      .then((info) => {
        if (request === inputRequest.current) setMediaInfo(info && typeof info === 'object' ? info : null);
      })
      .catch(() => {
        if (request === inputRequest.current) setMediaInfo(null);
      })
      .finally(() => {
        if (request === inputRequest.current) setMediaLoading(false);
      });
  }, [input, makeThumbnail]);

  /** Forgets the current input's thumbnail, facts and edit before another input takes its place. */
  const clearInputState = () => {
    const old = getTaskFormState().thumbnail || thumbnail;
    updateTaskForm({ thumbnail: '' });
    setThumbnail('');
    setMediaInfo(null);
    setEdit(NO_EDIT);
    getStudioEditorStarter().setActiveStudioPlan(null);
    if (old) void deleteThumbnailIfUnreferenced(old, { taskFormThumbnail: '' });
  };

  const pickInput = async () => {
    const path = await selectVideoFile();
    if (!path) return;
    clearInputState();
    setInput(path);
  };

  const pickOutput = async () => {
    const path = await selectOutputDirectory();
    if (path) setOutput(path);
  };

  const importLink = async () => {
    const url = urlText.trim();
    if (url === '') {
      setFormError(MESSAGES.emptyUrl);
      return;
    }
    setFormError(null);
    setFetching(true);
    clearInputState();
    try {
      const path = await downloadMediaFromUrl(url);
      setInput(path);
    } catch (error) {
      setFormError(typeof error === 'string' ? error : MESSAGES.ingestFailed);
    } finally {
      setFetching(false);
    }
  };

  // The studio editor's hand-over: at opening, on window focus and on every change of its store.
  useEffect(() => {
    const takeOver = () => {
      const { handoff } = getVideoEditorState();
      if (!handoff.completed) return;
      const segments = Array.isArray(handoff.segments) && handoff.segments.length > 0 ? (handoff.segments as VideoSegment[]) : null;
      setEdit({
        edited: Boolean(segments) || Boolean(handoff.studioPlan),
        summary: readEditSummary(handoff.summary),
        segments,
        clips: hasEntries(handoff.clips) ? handoff.clips : null,
        studioPlan: handoff.studioPlan ?? null,
      });
      getStudioEditorStarter().setActiveStudioPlan(handoff.studioPlan ?? null);
      clearHandoff();
    };
    takeOver();
    window.addEventListener('focus', takeOver);
    const stop = subscribeVideoEditor(takeOver);
    return () => {
      window.removeEventListener('focus', takeOver);
      stop();
    };
  }, []);

  const openEditor = async () => {
    if (!input || openingEditor) return;
    setOpeningEditor(true);
    try {
      const info = await readMediaInfo<MediaInfo>(input);
      const duration = info?.raw?.duration_seconds ?? 0;
      if (!duration) {
        setFormError(MESSAGES.noDuration);
        return;
      }
      const starter = getStudioEditorStarter();
      const thumbnailPath = thumbnail || getTaskFormState().thumbnail || undefined;
      const session = {
        videoPath: input,
        duration,
        ...(typeof info.raw?.fps === 'number' ? { fps: info.raw.fps } : {}),
        ...(info.resolution ? { resolution: info.resolution } : {}),
        ...(thumbnailPath ? { thumbnail: thumbnailPath } : {}),
      };
      const clips = edit.clips as { original?: unknown; additional?: unknown } | null;
      const clipSet =
        clips && !Array.isArray(clips) && typeof clips.original === 'string'
          ? { firstClip: clips.original, addedClips: Array.isArray(clips.additional) ? (clips.additional as string[]) : [] }
          : undefined;
      const restored = starter.initializeFromPersistedEdits({ ...session, segments: edit.segments ?? [], ...(clipSet ? { clipSet } : {}) });
      if (!restored) starter.initializeNewEditor(session);
      setEditorOrigin('addtask');
      navigateTo('videoeditor');
      setFormError(null);
    } catch (error) {
      console.error('[AddTask] Opening the editor failed:', error);
      setFormError(MESSAGES.editorFailed);
    } finally {
      setOpeningEditor(false);
    }
  };

  const validate = () => validateAddTaskInput({ inputVideo: input, outputPath: output, isPipelineMode: pipelineMode, pipelineSteps });

  // A shown error is checked again on every change of what it is about.
  useEffect(() => {
    setFormError((current) => (current !== null && validateAddTaskInput({ inputVideo: input, outputPath: output, isPipelineMode: pipelineMode, pipelineSteps }) === undefined ? null : current));
  }, [input, output, pipelineMode, pipelineSteps]);

  const togglePipelineMode = (on: boolean) => {
    setPipelineMode(on);
    if (on && pipelineSteps.length === 0) {
      setPipelineSteps([{ id: `step-${Date.now()}`, order: 0, type: operationType, status: 'pending', progress: 0 }]);
    }
  };

  const build = (mode: SubmissionMode) =>
    createQueueItemForSubmission(
      {
        input,
        output,
        thumbnail: thumbnail || getTaskFormState().thumbnail,
        outputFilename,
        operationType,
        isPipelineMode: pipelineMode,
        pipelineSteps,
        runInCloud: useModal,
        mediaInfo,
        editedSegments: edit.segments,
        editedClips: edit.clips,
        studioPlan: edit.studioPlan,
        selectedProfileId,
        interpolationAlgorithm,
        interpolationModel,
        interpolationMultiplier,
        upscaleScale,
        upscaleEngine,
        upscaleModel,
        restorationCodec,
        restorationContainer,
        restorationEngine,
        restorationModel,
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

  const addToQueue = () => {
    const problem = validate();
    if (problem) {
      setFormError(problem);
      return;
    }
    setFormError(null);
    insertQueueItem(build('queue'), { mode: 'queue' });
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
      insertQueueItem(build('process'), { mode: 'process_now', prepend: true });
      try {
        await emitEvent('start-queue-processing');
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

  const defaultNamePreview = input
    ? buildDefaultOutputFileName({
        inputVideo: input,
        type: operationType,
        engine: operationType === 'interpolation' ? interpolationAlgorithm : operationType === 'upscaling' ? upscaleEngine : restorationEngine,
        interpolationMultiplier,
        scale: upscaleScale,
      })
    : '';

  const canSubmit = Boolean(input) && Boolean(output) && (!pipelineMode || pipelineSteps.length > 0);

  return {
    pipelineMode,
    togglePipelineMode,
    pipelineSteps,
    setPipelineSteps,
    operationType,
    setOperationType,
    input,
    output,
    outputFilename,
    setOutputFilename,
    thumbnail,
    urlText,
    setUrlText,
    fetching,
    importLink,
    pickInput,
    pickOutput,
    selectedProfileId,
    algorithms,
    currentAlgorithm,
    chooseAlgorithm,
    models,
    interpolationModel,
    setInterpolationModel,
    multipliers,
    interpolationMultiplier,
    setInterpolationMultiplier,
    upscaleScale,
    chooseScale,
    upscaleModel,
    setUpscaleModel,
    restorationModel,
    setRestorationModel,
    useModal,
    setUseModal,
    mediaInfo,
    mediaLoading,
    edit,
    openEditor,
    openingEditor,
    formError,
    addToQueue,
    processNow,
    processing,
    canSubmit,
    defaultNamePreview,
  };
}

export type AddTaskController = ReturnType<typeof useAddTask>;
