/**
 * The operation the Add Task page will queue: its type, the algorithm, model
 * and factors on offer for it, the profile that goes with them and whether it
 * runs in the cloud. The choices outlive the page in the task form store.
 */

import { useEffect, useMemo, useState } from 'react';
import { getHardwareInfo, getInferenceBackend } from '../../../frontendCommandBridge';
import type { OperationType } from '../builders/queueItemBuilders';
import { parseEngineBase } from './engineIds';
import { useModelSources } from './advancedOptions/useDialogSources';
import {
  getAvailableModels,
  getDefaultRestorationModel,
  getSupportedMultipliers,
  getUpscalingModelsForEngine,
  type EngineOption,
  type ModelOption,
} from '../../models/modelCatalog';
import { offeredAlgorithms } from './sources/offeredEngines';
import type { Profile } from './sources/profileManager';
import { useRuntimeDependencyState } from './sources/runtimeDependencies';
import {
  chooseTaskProfile,
  dedupeModelOptions,
  detectHardware,
  modelAfterScaleChange,
  profileForAlgorithm,
  upscalingModelForScale,
  validModel,
} from './taskFormRules';
import { updateTaskForm } from './taskFormStore';
import { settingsState } from '../../settings/settingsStore';
import { useStore } from '../../../utils/useStore';
import type { InitialForm } from './addTaskForm';

type Setter<T> = (value: T | ((current: T) => T)) => void;

interface RememberedChoices {
  operationType: OperationType;
  interpolationModel: string;
  interpolationMultiplier: number;
  upscaleEngine: string;
  upscaleScale: string;
  upscaleModel: string;
  restorationCodec: string;
  restorationContainer: string;
  restorationEngine: string;
  restorationModel: string;
}

/** The choices of the shown operation outlive the page, in the task form store. */
function useChoicesRemembered(choices: RememberedChoices): void {
  const { operationType, interpolationModel, interpolationMultiplier, upscaleEngine, upscaleScale, upscaleModel } = choices;
  const { restorationCodec, restorationContainer, restorationEngine, restorationModel } = choices;
  useEffect(() => updateTaskForm({ operationType }), [operationType]);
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
}

/** Whether the machine's GPUs have been read: once, when the page opens. */
function useHardwareDetected(): boolean {
  const [hardwareDetected, setHardwareDetected] = useState(false);
  useEffect(() => {
    let live = true;
    void detectHardware(getHardwareInfo, getInferenceBackend).finally(() => {
      if (live) setHardwareDetected(true);
    });
    return () => {
      live = false;
    };
  }, []);
  return hardwareDetected;
}

/**
 * The profiles that go with the operation and the processing place, chosen once the hardware is
 * known and again whenever either changes; an interpolation profile brings its algorithm and model.
 */
function useProfileChoice(operationType: OperationType, useModal: boolean, setInterpolationAlgorithm: Setter<string>, setInterpolationModel: Setter<string>) {
  const hardwareDetected = useHardwareDetected();
  const [selectedProfileId, setSelectedProfileId] = useState('');
  const [profileCandidates, setProfileCandidates] = useState<Profile[]>([]);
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
  }, [hardwareDetected, operationType, useModal, setInterpolationAlgorithm, setInterpolationModel]);
  return { selectedProfileId, setSelectedProfileId, profileCandidates };
}

/** The algorithms on offer for the operation, where it runs and what the runtime holds. */
function useOfferedAlgorithms(operationType: OperationType, useModal: boolean): EngineOption[] {
  const settings = useStore(settingsState);
  const { installedPackageIds } = useRuntimeDependencyState();
  return useMemo(
    () => offeredAlgorithms(operationType, { cloud: useModal, installed: installedPackageIds }),
    // The settings decide whether unsupported engines are shown.
    [operationType, useModal, installedPackageIds, settings.showUnsupportedEngines],
  );
}

/**
 * The models on offer for the algorithm: catalog models with the installed marketplace variants,
 * the runtime folder's files and the user's classified models of the engine.
 */
function useOfferedModels(operationType: OperationType, engine: string, algorithmOffered: boolean): ModelOption[] {
  const modelSources = useModelSources();
  return useMemo(() => {
    if (!algorithmOffered) return [];
    const merged = getAvailableModels(
      operationType,
      engine,
      '',
      modelSources.customModels,
      modelSources.bundledModelsByEngine,
      modelSources.bundledScalesByEngine,
    );
    return operationType === 'interpolation' ? dedupeModelOptions(merged) : merged;
  }, [algorithmOffered, operationType, engine, modelSources]);
}

export function useOperationChoice(initial: InitialForm) {
  const [operationType, setOperationType] = useState<OperationType>(initial.operationType);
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

  useChoicesRemembered({
    operationType, interpolationModel, interpolationMultiplier, upscaleEngine, upscaleScale, upscaleModel,
    restorationCodec, restorationContainer, restorationEngine, restorationModel,
  });
  const { selectedProfileId, setSelectedProfileId, profileCandidates } = useProfileChoice(operationType, useModal, setInterpolationAlgorithm, setInterpolationModel);

  const algorithms = useOfferedAlgorithms(operationType, useModal);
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

  const models = useOfferedModels(operationType, currentAlgorithm, algorithmOffered);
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

  return {
    operationType,
    setOperationType,
    selectedProfileId,
    algorithms,
    currentAlgorithm,
    chooseAlgorithm,
    models,
    interpolationAlgorithm,
    interpolationModel,
    setInterpolationModel,
    multipliers,
    interpolationMultiplier,
    setInterpolationMultiplier,
    upscaleScale,
    upscaleEngine,
    chooseScale,
    upscaleModel,
    setUpscaleModel,
    restorationCodec,
    restorationContainer,
    restorationEngine,
    restorationModel,
    setRestorationModel,
    useModal,
    setUseModal,
  };
}

export type OperationChoice = ReturnType<typeof useOperationChoice>;
