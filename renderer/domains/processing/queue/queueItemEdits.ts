/** What the queue card's dialogs and profile select change in an item or one of its pipeline steps. */

import type { AdvancedInitialValues, AdvancedOptionsRecord } from '../taskForm/advancedOptions/advancedOptionsState';
import type { Profile } from '../taskForm/sources/profileManager';
import type { PipelineStep, QueueItem } from './types';
import { PROCESSING_OPTION_FIELDS } from './processingOptionFields';
import { defaultOutputFileNameOfItem } from '../builders/outputNaming';

type Fields = Record<string, unknown>;

const ADVANCED_PROFILE_FIELDS = [
  ...PROCESSING_OPTION_FIELDS, 'dedupMode', 'experimentalSpandrelDirect',
  'sharpness', 'lineDarkenStrength', 'lineDarkenCap', 'lineDarkenThinning', 'temporalStrength', 'temporalRadius',
  'warpThresh', 'warpBlurType', 'warpBlur', 'warpDepth', 'warpChroma',
  'descaleHeight', 'descaleKernel', 'descaleB', 'descaleC', 'descaleTaps',
] as const;

const pick = (source: Fields, keys: readonly string[]): Fields =>
  Object.fromEntries(keys.filter((key) => source[key] !== undefined).map((key) => [key, source[key]]));

/** The item with the profile's engine, model and (as the profile says) encoding and advanced fields. */
export function applyProfileToItem(item: QueueItem, profile: Profile): QueueItem {
  const next: Fields = { ...item, engine: profile.engine, backend: profile.backend, model: profile.model, profileId: profile.id };
  if (profile.includeEncodingPresets !== false) Object.assign(next, pick(profile, ['codec', 'container', 'ffmpegParams', 'encoderSettings']));
  next.scale = profile.scale;
  next.interpolationMultiplier = profile.interpolationMultiplier;
  if (profile.includeAdvancedOptions !== false) {
    Object.assign(next, pick(profile, ADVANCED_PROFILE_FIELDS));
    if (profile.sensitivityOverride !== undefined) next.sensitivity = profile.sensitivityOverride;
    if (profile.sensitivityValue !== undefined) next.sensitivity_value = profile.sensitivityValue;
  }
  for (const key of Object.keys(next)) if (next[key] === undefined) delete next[key];
  return next as unknown as QueueItem;
}

const ITEM_INITIAL_FIELDS = [
  'engine', 'backend', 'model', 'codec', 'container', 'scale', 'interpolationMultiplier', 'ffmpegParams', 'sceneDetection',
  'mlSceneDetection', 'sceneModel', 'experimentalSpandrelDirect', 'qtgmcPreset', 'qtgmcTff', 'qtgmcOutputFps', 'useModal', 'gpuType',
  'encoderSettings', 'customPluginId', 'customPluginKind', 'customPluginParams',
] as const;

/** The advanced options dialog's type for an item: pass_resize and a missing type open as interpolation. */
export function dialogTypeOfItem(item: QueueItem): string {
  return !item.type || item.type === 'pass_resize' ? 'interpolation' : item.type;
}

export function initialValuesOfItem(item: QueueItem): AdvancedInitialValues {
  return { ...pick(item as unknown as Fields, ITEM_INITIAL_FIELDS), outputFileName: item.outputFileName ?? '' } as AdvancedInitialValues;
}

const STEP_INITIAL_FIELDS = [
  'engine', 'backend', 'model', 'codec', 'container', 'scale', 'interpolationMultiplier', 'ffmpegParams', 'sceneDetection',
  'qtgmcPreset', 'qtgmcTff', 'qtgmcOutputFps', 'experimentalSpandrelDirect', 'customPluginId', 'customPluginKind', 'customPluginParams',
] as const;

/** A step's dialog type: hdr_convert opens as restoration. */
export function dialogTypeOfStep(step: PipelineStep): string {
  return step.type === 'hdr_convert' ? 'restoration' : step.type;
}

export function initialValuesOfStep(item: QueueItem, step: PipelineStep): AdvancedInitialValues {
  const values = pick(step as unknown as Fields, STEP_INITIAL_FIELDS);
  values.useModal = (step as unknown as Fields).useModal ?? item.useModal;
  return values as AdvancedInitialValues;
}

/** Merges a saved record into the item; fields the record lacks keep their values. */
export function mergeIntoItem(item: QueueItem, record: AdvancedOptionsRecord | Fields): QueueItem {
  return { ...item, ...record } as QueueItem;
}

/**
 * The item dialog's save: as `mergeIntoItem`, except that an output name the user emptied is
 * not kept from before. The item then takes the automatic name a new task gets for the saved
 * settings, which is what the dialog shows when it opens again.
 */
export function saveItemOptions(item: QueueItem, record: AdvancedOptionsRecord | Fields): QueueItem {
  const merged = mergeIntoItem(item, record);
  if ((record as Fields).outputFileName || !item.outputFileName) return merged;
  return {
    ...merged,
    outputFileName: defaultOutputFileNameOfItem(merged),
  };
}

/** Merges a saved record into step `index` of the item. */
export function mergeIntoStep(item: QueueItem, index: number, record: AdvancedOptionsRecord | Fields): QueueItem {
  const steps = (item.pipelineSteps ?? []).map((step, i) => (i === index ? ({ ...step, ...record } as PipelineStep) : step));
  return { ...item, pipelineSteps: steps };
}
