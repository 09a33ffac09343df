/**
 * The advanced options dialog's values: how they start when the dialog opens,
 * how a profile is applied, how the operation type changes them, and the
 * options record that a save hands to the caller.
 */

import type { ProcessingSettings } from '../../../settings/settingsStore';
import { ensureFileExtension, sanitizeOutputFileNameInput } from '../../builders/outputNaming';
import { normalizeDedupMode, type DedupMode } from '../../../settings/dedupMode';
import { isBuiltinEffectType } from '../../effects/pipelineEffectCatalog';
import { DEFAULT_EFFECT_VALUES, EFFECT_SAVED_FIELDS, PROFILE_EFFECT_FIELDS, type EffectValues } from '../../effects/effectValues';
import { encoderSettingsFromLegacy, getDefaultEncoderSettings } from '../../encoding/encoderCompat';
import { DEFAULT_FFMPEG_PARAMS, type EncoderSettings } from '../../encoding/encoderSettings';
import { combineEngineBackend, parseEngineBackend } from '../engineIds';
import { engineBaseId, isAiOperation } from '../../../models/modelCatalog';
import { isOnnxPath, resolveOnnxPathForPrecision } from '../sources/onnxPrecision';
import { defaultParamsFromManifest, type PluginInfo } from '../sources/plugins';
import { PROFILE_ADVANCED_FIELDS, type Profile } from '../sources/profileManager';

export type VfrMode = 'off' | 'auto' | 'manual';

export interface AdvancedOptionsState extends EffectValues {
  operationType: string;
  selectedProfileId: string;
  engine: string;
  backend: string;
  model: string;
  scale: string;
  interpolationMultiplier: number;
  codec: string;
  container: string;
  ffmpegParams: string;
  encoderSettings: EncoderSettings;
  outputFileName: string;
  useRawParams: boolean;
  sceneDetection: boolean;
  sensitivityOverride: boolean;
  sensitivityValue: number;
  mlSceneDetection: boolean;
  fp16: boolean;
  useModal: boolean;
  gpuType: string;
  dedupMode: DedupMode;
  dedupThreshold: number;
  vfrMode: VfrMode;
  vfrFpsNum: number;
  vfrFpsDen: number;
  deviceIds: number[];
  experimentalSpandrelDirect: boolean;
  selectedPluginId: string | null;
  pluginParams: Record<string, unknown>;
  /** The profile editor's include flags, also set when a profile is applied. */
  includeEncodingPresets: boolean;
  includeAdvancedOptions: boolean;
}

/** Values a caller hands over from the item or step being configured. */
export type AdvancedInitialValues = Partial<
  Pick<
    AdvancedOptionsState,
    | 'engine'
    | 'backend'
    | 'model'
    | 'codec'
    | 'container'
    | 'scale'
    | 'interpolationMultiplier'
    | 'ffmpegParams'
    | 'sceneDetection'
    | 'sensitivityOverride'
    | 'sensitivityValue'
    | 'useModal'
    | 'gpuType'
    | 'encoderSettings'
    | 'dedupThreshold'
    | 'vfrMode'
    | 'vfrFpsNum'
    | 'vfrFpsDen'
    | 'mlSceneDetection'
    | 'deviceIds'
    | 'experimentalSpandrelDirect'
    | 'outputFileName'
  > &
    EffectValues
> & {
  dedupMode?: string;
  customPluginId?: string;
  customPluginKind?: string;
  customPluginParams?: Record<string, unknown>;
};

export function initialAdvancedState(operationType: string): AdvancedOptionsState {
  return {
    ...DEFAULT_EFFECT_VALUES,
    operationType,
    selectedProfileId: '',
    engine: '',
    backend: '',
    model: '',
    scale: '2x',
    interpolationMultiplier: 2,
    codec: 'x264',
    container: '.mp4',
    ffmpegParams: DEFAULT_FFMPEG_PARAMS,
    encoderSettings: getDefaultEncoderSettings(),
    outputFileName: '',
    useRawParams: false,
    sceneDetection: false,
    sensitivityOverride: false,
    sensitivityValue: 0.1,
    mlSceneDetection: false,
    fp16: false,
    useModal: false,
    gpuType: 'l40s',
    dedupMode: 'off',
    dedupThreshold: 0.0005,
    vfrMode: 'off',
    vfrFpsNum: 0,
    vfrFpsDen: 0,
    deviceIds: [],
    experimentalSpandrelDirect: false,
    selectedPluginId: null,
    pluginParams: {},
    includeEncodingPresets: true,
    includeAdvancedOptions: true,
  };
}

function copyDefined(target: Record<string, unknown>, source: Record<string, unknown>, keys: readonly string[]): void {
  for (const key of keys) {
    if (source[key] !== undefined && source[key] !== null) target[key] = source[key];
  }
}

/** The profile's engine, model, factors and, as its flags allow, its encoding and advanced fields. */
export function applyProfile(state: AdvancedOptionsState, profile: Profile): AdvancedOptionsState {
  const next: AdvancedOptionsState = { ...state, ...parseEngineBackend(profile.engine ?? '', profile.backend), model: profile.model ?? '' };
  if (typeof profile.interpolationMultiplier === 'number') next.interpolationMultiplier = profile.interpolationMultiplier;
  if (typeof profile.scale === 'string' && profile.scale !== '') next.scale = profile.scale;
  if (profile.includeEncodingPresets !== false) {
    next.includeEncodingPresets = true;
    next.codec = profile.codec;
    next.container = profile.container || '.mp4';
    next.ffmpegParams = profile.ffmpegParams;
    next.encoderSettings = profile.encoderSettings ?? encoderSettingsFromLegacy(profile.codec, profile.container || '.mp4', profile.ffmpegParams);
  } else {
    next.includeEncodingPresets = false;
  }
  if (profile.includeAdvancedOptions !== false) {
    next.includeAdvancedOptions = true;
    copyDefined(next as unknown as Record<string, unknown>, profile, PROFILE_ADVANCED_FIELDS);
    if (typeof profile.dedupMode === 'string') next.dedupMode = normalizeDedupMode(profile.dedupMode);
    if (profile.keyer !== undefined) next.keyer = 'classic';
  } else {
    next.includeAdvancedOptions = false;
  }
  return next;
}

export interface OpeningInput {
  operationType: string;
  currentProfileId?: string;
  initialValues?: AdvancedInitialValues;
  isCloud?: boolean;
  settings: Pick<ProcessingSettings, 'fp16' | 'sensitivityOverride' | 'sensitivity' | 'sc'>;
  getProfile: (id: string) => Profile | undefined;
  defaultProfileFor: (type: string) => Profile | undefined;
  getPlugin: (id: string) => PluginInfo | undefined;
}

export interface OpenedDialog {
  state: AdvancedOptionsState;
  /** The profile that was applied, if any. */
  profile?: Profile;
}

/**
 * Values an item or step hands to the dialog: engine choice and encoding, the
 * advanced fields a profile also keeps (FP16 among them, which the settings
 * then overrule) and every effect value.
 */
const INITIAL_VALUE_FIELDS: readonly string[] = [
  ...new Set([
    'model',
    'codec',
    'container',
    'scale',
    'interpolationMultiplier',
    'ffmpegParams',
    ...PROFILE_ADVANCED_FIELDS,
    ...Object.keys(DEFAULT_EFFECT_VALUES),
  ]),
];

/** The dialog's state when it opens for an item or step. */
export function openAdvancedDialog(input: OpeningInput): OpenedDialog {
  let state = initialAdvancedState(input.operationType);
  let profile: Profile | undefined;
  if (input.currentProfileId) {
    profile = input.getProfile(input.currentProfileId);
    state.selectedProfileId = input.currentProfileId;
  } else {
    profile = input.defaultProfileFor(input.operationType);
    state.selectedProfileId = profile?.id ?? '';
  }
  if (profile) state = applyProfile(state, profile);
  state.useModal = input.isCloud ?? false;

  const initial = input.initialValues;
  if (initial) {
    if (initial.engine !== undefined || initial.backend !== undefined) {
      Object.assign(state, parseEngineBackend(initial.engine ?? state.engine, initial.backend));
    }
    copyDefined(state as unknown as Record<string, unknown>, initial, INITIAL_VALUE_FIELDS);
    if (initial.keyer !== undefined) state.keyer = 'classic';
    if (initial.dedupMode !== undefined) state.dedupMode = normalizeDedupMode(initial.dedupMode);
    state.encoderSettings = initial.encoderSettings ?? encoderSettingsFromLegacy(initial.codec, initial.container, initial.ffmpegParams);
    state.outputFileName = initial.outputFileName ?? '';
    const pluginId = input.operationType === 'custom' ? initial.customPluginId || initial.model : undefined;
    if (pluginId) {
      state.selectedPluginId = pluginId;
      state.pluginParams = {
        ...defaultParamsFromManifest(input.getPlugin(pluginId)?.manifest.parameters),
        ...(initial.customPluginParams ?? {}),
      };
    } else {
      state.selectedPluginId = null;
      state.pluginParams = {};
    }
  } else if (profile) {
    state.outputFileName = '';
    state.encoderSettings = encoderSettingsFromLegacy(profile.codec, profile.container, profile.ffmpegParams);
  } else {
    state.encoderSettings = getDefaultEncoderSettings();
    state.outputFileName = '';
    state.selectedPluginId = null;
  }
  state.includeEncodingPresets = true;
  state.includeAdvancedOptions = true;
  state.fp16 = input.settings.fp16;
  state.sensitivityOverride = input.settings.sensitivityOverride;
  state.sensitivityValue = input.settings.sensitivity;
  state.sceneDetection = input.settings.sc;
  return { state, ...(profile ? { profile } : {}) };
}

/** A new operation type: effects get their own engine; AI operations their default profile. */
export function changeOperationType(state: AdvancedOptionsState, type: string, defaultProfile: Profile | undefined): AdvancedOptionsState {
  let next: AdvancedOptionsState = { ...state, operationType: type };
  if (type !== 'custom') {
    next.selectedPluginId = null;
    next.pluginParams = {};
  }
  if (isBuiltinEffectType(type)) return { ...next, selectedProfileId: '', engine: type, backend: 'cpu', model: '' };
  if (isAiOperation(type)) {
    if (defaultProfile) return applyProfile({ ...next, selectedProfileId: defaultProfile.id }, defaultProfile);
    next = { ...next, selectedProfileId: '', engine: '', backend: 'cpu', model: '' };
  }
  return next;
}

/** A manifest plug-in becomes the operation, with its manifest's default parameters. */
export function choosePlugin(state: AdvancedOptionsState, plugin: PluginInfo): AdvancedOptionsState {
  return {
    ...state,
    operationType: 'custom',
    selectedProfileId: '',
    engine: 'custom',
    backend: 'cpu',
    model: plugin.manifest.id,
    selectedPluginId: plugin.manifest.id,
    pluginParams: defaultParamsFromManifest(plugin.manifest.parameters),
  };
}

/** Whether the dialog's values are still those of the profile. */
export function profileMatchesState(profile: Profile, state: AdvancedOptionsState): boolean {
  const combined = combineEngineBackend(state.engine, state.backend);
  const profileEngine = profile.engine ?? '';
  const profileBackend = profile.backend ?? 'cpu';
  // Built-in profiles name the bare engine beside their backend; user profiles store the combined value.
  const engineMatches = combined === profileEngine || (state.engine === profileEngine && state.backend === profileBackend);
  if (!engineMatches || state.backend !== profileBackend || state.model !== (profile.model ?? '')) return false;
  if (profile.includeEncodingPresets !== false) {
    if (state.codec !== profile.codec || state.container !== profile.container || state.ffmpegParams !== profile.ffmpegParams) return false;
  }
  if (state.operationType === 'interpolation' && state.interpolationMultiplier !== profile.interpolationMultiplier) return false;
  if (state.operationType === 'upscaling' && state.scale !== profile.scale) return false;
  return true;
}

export interface SaveContext {
  showEncodingTab: boolean;
  plugin?: PluginInfo;
  /** The selected profile, when it still exists. */
  profile?: Profile;
}

export type AdvancedOptionsRecord = Record<string, unknown> & { type: string; engine: string };

/** The options record a save hands to the caller. */
export function buildSavedOptions(state: AdvancedOptionsState, context: SaveContext): AdvancedOptionsRecord {
  const options: AdvancedOptionsRecord = {
    type: state.operationType,
    engine: combineEngineBackend(state.engine, state.backend),
    backend: state.backend,
    model: state.model,
    codec: state.codec,
    container: state.container,
    ffmpegParams: state.ffmpegParams,
    encoderSettings: state.encoderSettings,
    sceneDetection: state.sceneDetection,
    sensitivity: state.sensitivityOverride,
    sensitivity_value: state.sensitivityValue,
    fp16: state.fp16,
    useModal: state.useModal,
    dedupMode: state.dedupMode,
    dedupThreshold: state.dedupThreshold,
    vfrMode: state.vfrMode,
    vfrFpsNum: state.vfrFpsNum,
    vfrFpsDen: state.vfrFpsDen,
    mlSceneDetection: state.mlSceneDetection,
    sceneModel: state.sceneModel,
    deviceIds: [...state.deviceIds],
    experimentalSpandrelDirect: state.experimentalSpandrelDirect,
  };
  if (context.showEncodingTab) {
    const name = ensureFileExtension(sanitizeOutputFileNameInput(state.outputFileName), state.encoderSettings.container);
    if (name !== '') options.outputFileName = name;
  }
  if (state.useModal) options.gpuType = state.gpuType;
  if (state.operationType === 'interpolation') options.interpolationMultiplier = state.interpolationMultiplier;
  if (state.operationType === 'upscaling') options.scale = state.scale;
  for (const field of EFFECT_SAVED_FIELDS[state.operationType] ?? []) options[field] = state[field];
  if (state.operationType === 'custom' && state.selectedPluginId) {
    options.engine = 'custom';
    options.model = state.selectedPluginId;
    options.customPluginId = state.selectedPluginId;
    options.customPluginKind = context.plugin?.manifest.kind || 'effect';
    options.customPluginParams = { ...state.pluginParams };
  }
  if (context.profile && profileMatchesState(context.profile, state)) options.profileId = context.profile.id;
  return options;
}

/** "Interpolation Profile", "Line darken Profile". */
export function defaultProfileName(type: string): string {
  const text = type.replace('_', ' ');
  return `${text.charAt(0).toUpperCase()}${text.slice(1)} Profile`;
}

/** The options a profile is created or updated from. */
export function profileOptionsFromState(state: AdvancedOptionsState, includeEncoding: boolean, includeAdvanced: boolean): Record<string, unknown> {
  const options: Record<string, unknown> = {
    engine: combineEngineBackend(state.engine, state.backend),
    backend: state.backend,
    model: state.model,
    includeEncodingPresets: includeEncoding,
    includeAdvancedOptions: includeAdvanced,
  };
  if (includeEncoding) {
    Object.assign(options, { codec: state.codec, container: state.container, ffmpegParams: state.ffmpegParams, encoderSettings: state.encoderSettings });
  }
  if (includeAdvanced) {
    Object.assign(options, {
      sceneDetection: state.sceneDetection,
      sensitivityOverride: state.sensitivityOverride,
      sensitivityValue: state.sensitivityValue,
      fp16: state.fp16,
      useModal: state.useModal,
      gpuType: state.gpuType,
      dedupMode: state.dedupMode,
      dedupThreshold: state.dedupThreshold,
      vfrMode: state.vfrMode,
      vfrFpsNum: state.vfrFpsNum,
      vfrFpsDen: state.vfrFpsDen,
      mlSceneDetection: state.mlSceneDetection,
      sceneModel: state.sceneModel,
      deviceIds: [...state.deviceIds],
      experimentalSpandrelDirect: state.experimentalSpandrelDirect,
    });
    for (const key of PROFILE_EFFECT_FIELDS) options[key] = state[key];
  }
  if (state.operationType === 'interpolation') options.interpolationMultiplier = state.interpolationMultiplier;
  if (state.operationType === 'upscaling') options.scale = state.scale;
  return options;
}

export interface PrecisionFollow {
  model: string;
  fp16: boolean;
}

/**
 * For upscaling and restoration with an ONNX model: the variant among the
 * available models that matches the wanted precision. Answers the new model
 * and precision when either differs from the state, else nothing.
 */
export function followOnnxPrecision(
  state: Pick<AdvancedOptionsState, 'operationType' | 'model' | 'fp16' | 'engine'>,
  wantFp16: boolean,
  candidates: readonly string[],
): PrecisionFollow | null {
  const resolved = resolveModelPrecision(state, wantFp16, candidates);
  if (!resolved || (resolved.model === state.model && resolved.fp16 === state.fp16)) return null;
  return resolved;
}

/** The ONNX variant of the model for a precision and that file's own precision; nothing for other models. */
export function resolveModelPrecision(
  state: Pick<AdvancedOptionsState, 'operationType' | 'model' | 'engine'>,
  wantFp16: boolean,
  candidates: readonly string[],
): PrecisionFollow | null {
  if (state.operationType !== 'upscaling' && state.operationType !== 'restoration') return null;
  if (!isOnnxPath(state.model)) return null;
  const resolved = resolveOnnxPathForPrecision(state.model, wantFp16, candidates, engineBaseId(state.engine));
  return { model: resolved.path, fp16: resolved.effectiveFp16 };
}
