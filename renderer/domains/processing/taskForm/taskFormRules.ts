/** How the Add Task page picks its profile, algorithm and model, and keeps them valid. */

import { parseEngineBase } from './engineIds';
import type { ModelOption } from '../../models/modelCatalog';
import { profilesRunnableHere } from './sources/offeredEngines';
import { ProfileManager, type Profile } from './sources/profileManager';

export { detectHardware, gpuFlagsFromHardware } from '../../gpu/hardwareDetection';

export interface ProfileChoice {
  candidates: Profile[];
  selected?: Profile;
}

/** The operation's profiles that run here (all when none does) and the one to select. */
export function chooseTaskProfile(type: string, cloud: boolean): ProfileChoice {
  const candidates = profilesRunnableHere(ProfileManager.getProfiles(type), cloud);
  const preferred = ProfileManager.getDefaultProfile(type);
  const selected =
    (preferred && candidates.find((profile) => profile.id === preferred.id)) ?? candidates.find((profile) => profile.isDefault) ?? candidates[0];
  return selected ? { candidates, selected } : { candidates };
}

/** The first profile whose base engine is the algorithm. */
export function profileForAlgorithm(candidates: readonly Profile[], algorithm: string): Profile | undefined {
  return candidates.find((profile) => parseEngineBase(profile.engine) === algorithm);
}

const dedupe = (options: readonly ModelOption[]) => options.filter((option, index) => options.findIndex((other) => other.value === option.value) === index);

export { dedupe as dedupeModelOptions };

/** The model to select when the current one is not in a non-empty list; null when it may stay. */
export function validModel(current: string, options: readonly ModelOption[], preferRecommended: boolean): string | null {
  if (options.length === 0 || options.some((option) => option.value === current)) return null;
  return ((preferRecommended ? options.find((option) => option.recommended) : undefined) ?? options[0]!).value;
}

/** An upscaling engine's model for a scale: of those listing no scales or this scale, the recommended one, else the first. */
export function upscalingModelForScale(options: readonly ModelOption[], scale: string): string {
  const fitting = options.filter((option) => !option.supportedScales || option.supportedScales.length === 0 || option.supportedScales.includes(scale));
  const preferred = fitting.length > 0 ? fitting : options;
  return (preferred.find((option) => option.recommended) ?? preferred[0])?.value ?? '';
}

/** A model that does not list the new scale gives way to one that does (recommended first); else it stays. */
export function modelAfterScaleChange(options: readonly ModelOption[], model: string, scale: string): string {
  const current = options.find((option) => option.value === model);
  if (!current?.supportedScales || current.supportedScales.length === 0 || current.supportedScales.includes(scale)) return model;
  const listing = options.filter((option) => option.supportedScales?.includes(scale));
  return (listing.find((option) => option.recommended) ?? listing[0])?.value ?? model;
}
