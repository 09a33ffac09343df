/**
 * The state behind the custom-models tab and its import and classify dialogs:
 * the listed files, the chosen source with its probe, the classification
 * being chosen, and the actions that call the back end.
 */

import { useCallback, useEffect, useMemo, useState } from 'react';
import {
  deleteCustomModel,
  importCustomModel,
  listCustomModelFiles,
  pickCustomModelSource,
  probeCustomModelImport,
  updateCustomModelClassification,
} from '../../bridge/modelCommands';
import { getClassificationBackendOptions, getClassificationEngineOptions } from './customModelClassification';
import { getCustomModelEngineGuidance } from './customModelRuntimeGuidance';
import { getHardwareInfo, getInferenceBackend } from '../../frontendCommandBridge';
import { useGpuState } from '../gpu';
import { detectHardware } from '../gpu/hardwareDetection';
import { usePageIdle } from '../../hooks/usePageIdle';
import { settingsState } from '../settings/settingsStore';
import { useStore } from '../../utils/useStore';
import type { CustomModelClassification, CustomModelImportProbe, CustomModelInfo, CustomModelOperationType } from '../../types/customModels';

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

function classificationOf(operationType: CustomModelOperationType, engine: string, backends: string[]): CustomModelClassification {
  return { operationType, engine, ...(backends.length > 0 ? { compatibleBackends: backends } : {}) };
}

/** The last segment of a path, "\" read as "/"; the whole path when that segment is empty. */
export function importLabelOf(path: string): string {
  const last = path.replace(/\\/g, '/').split('/').pop() ?? '';
  return last || path;
}

/** Why an import cannot start, or nothing. */
export function importRefusal(path: string | null, probe: CustomModelImportProbe | null): string | null {
  if (!path) return 'Choose a model file to import';
  const lower = path.toLowerCase();
  if (!lower.endsWith('.onnx') && !lower.endsWith('.pth')) return 'Only .onnx and .pth files are supported';
  if (lower.endsWith('.onnx') && probe && probe.onnxOk === false) {
    return probe.onnxError || 'This ONNX file could not be parsed. Fix or re-export the model before importing.';
  }
  return null;
}

export function useCustomModelsManager() {
  const [customModels, setCustomModels] = useState<CustomModelInfo[]>([]);
  const [showUploadDialog, setShowUploadDialog] = useState(false);
  const [importSourcePath, setImportSourcePath] = useState<string | null>(null);
  const [importSourceLabel, setImportSourceLabel] = useState<string | null>(null);
  const [importProbe, setImportProbe] = useState<CustomModelImportProbe | null>(null);
  const [probeRunning, setProbeRunning] = useState(false);
  const [isUploading, setIsUploading] = useState(false);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [uploadOperationType, setUploadOperationType] = useState<CustomModelOperationType>('upscaling');
  const [uploadEngine, setUploadEngine] = useState('esrgan');
  const [uploadBackends, setUploadBackends] = useState<string[]>([]);
  const [classifyTarget, setClassifyTarget] = useState<CustomModelInfo | null>(null);
  const [classifyOperationType, setClassifyOperationType] = useState<CustomModelOperationType>('upscaling');
  const [classifyEngine, setClassifyEngine] = useState('esrgan');
  const [classifyBackends, setClassifyBackends] = useState<string[]>([]);

  // The engines and backends offered are those this machine runs: the GPUs are detected once here,
  // after the page's first frame, which shows none of them.
  const gpu = useGpuState();
  const showUnsupported = useStore(settingsState, (settings) => settings.showUnsupportedEngines);
  const drawn = usePageIdle();
  useEffect(() => {
    if (drawn) void detectHardware(getHardwareInfo, getInferenceBackend);
  }, [drawn]);
  const uploadEngineOptions = useMemo(() => getClassificationEngineOptions(uploadOperationType), [uploadOperationType, gpu, showUnsupported]);
  const classifyEngineOptions = useMemo(() => getClassificationEngineOptions(classifyOperationType), [classifyOperationType, gpu, showUnsupported]);
  const uploadBackendOptions = useMemo(() => getClassificationBackendOptions(uploadEngine), [uploadEngine, gpu, showUnsupported]);
  const classifyBackendOptions = useMemo(() => getClassificationBackendOptions(classifyEngine), [classifyEngine, gpu, showUnsupported]);
  const uploadEngineGuidance = useMemo(() => getCustomModelEngineGuidance(uploadEngine), [uploadEngine]);

  // A closed import dialog forgets its file.
  useEffect(() => {
    if (showUploadDialog) return;
    setImportSourcePath(null);
    setImportSourceLabel(null);
    setImportProbe(null);
    setProbeRunning(false);
  }, [showUploadDialog]);

  const loadCustomModels = useCallback(async () => {
    try {
      const list = await listCustomModelFiles();
      setCustomModels(Array.isArray(list) ? list : []);
    } catch (error) {
      console.error('Failed to load custom models:', error);
    }
  }, []);

  const pickImportFile = useCallback(async () => {
    setUploadError(null);
    let path: string | null;
    try {
      path = await pickCustomModelSource();
    } catch (error) {
      setUploadError(errorText(error));
      return;
    }
    if (!path) return;
    setImportSourcePath(path);
    setImportSourceLabel(importLabelOf(path));
    setProbeRunning(true);
    setImportProbe(null);
    try {
      setImportProbe(await probeCustomModelImport(path));
    } catch (error) {
      setImportProbe({ fileKind: 'unknown', onnxOk: false, onnxError: errorText(error), supportedScales: [], inputs: [], outputs: [] });
    } finally {
      setProbeRunning(false);
    }
  }, []);

  const handleUpload = useCallback(async () => {
    const refusal = importRefusal(importSourcePath, importProbe);
    if (refusal) {
      setUploadError(refusal);
      return;
    }
    setIsUploading(true);
    setUploadError(null);
    try {
      await importCustomModel(importSourcePath!, classificationOf(uploadOperationType, uploadEngine, uploadBackends));
      setImportSourcePath(null);
      setImportSourceLabel(null);
      setImportProbe(null);
      setShowUploadDialog(false);
      setUploadBackends([]);
      await loadCustomModels();
    } catch (error) {
      setUploadError(`Import failed: ${errorText(error)}`);
    } finally {
      setIsUploading(false);
    }
  }, [importSourcePath, importProbe, uploadOperationType, uploadEngine, uploadBackends, loadCustomModels]);

  const handleDeleteCustomModel = useCallback(
    async (filename: string) => {
      try {
        await deleteCustomModel(filename);
        await loadCustomModels();
      } catch (error) {
        console.error('Failed to delete model:', error);
      }
    },
    [loadCustomModels],
  );

  const handleOpenClassifyDialog = useCallback((model: CustomModelInfo) => {
    const operation = model.classification?.operationType ?? 'upscaling';
    setClassifyTarget(model);
    setClassifyOperationType(operation);
    setClassifyEngine(model.classification?.engine ?? getClassificationEngineOptions(operation)[0]?.value ?? 'esrgan');
    setClassifyBackends(model.classification?.compatibleBackends ? [...model.classification.compatibleBackends] : []);
  }, []);

  const handleSaveClassification = useCallback(async () => {
    if (!classifyTarget) return;
    try {
      await updateCustomModelClassification(classifyTarget.filename, classificationOf(classifyOperationType, classifyEngine, classifyBackends));
      setClassifyTarget(null);
      await loadCustomModels();
    } catch (error) {
      setUploadError(`Failed to classify model: ${errorText(error)}`);
    }
  }, [classifyTarget, classifyOperationType, classifyEngine, classifyBackends, loadCustomModels]);

  return {
    customModels,
    showUploadDialog,
    setShowUploadDialog,
    importSourcePath,
    importSourceLabel,
    importProbe,
    probeRunning,
    isUploading,
    uploadError,
    setUploadError,
    uploadOperationType,
    setUploadOperationType,
    uploadEngine,
    setUploadEngine,
    uploadBackends,
    setUploadBackends,
    classifyTarget,
    setClassifyTarget,
    classifyOperationType,
    setClassifyOperationType,
    classifyEngine,
    setClassifyEngine,
    classifyBackends,
    setClassifyBackends,
    uploadEngineOptions,
    classifyEngineOptions,
    uploadBackendOptions,
    classifyBackendOptions,
    uploadEngineGuidance,
    loadCustomModels,
    pickImportFile,
    handleUpload,
    handleDeleteCustomModel,
    handleOpenClassifyDialog,
    handleSaveClassification,
  };
}

export type CustomModelsManager = ReturnType<typeof useCustomModelsManager>;
