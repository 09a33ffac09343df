/**
 * Processing profiles: the built-in ones for each kind of hardware and the
 * user's own, kept in web storage under "tavro-profiles". Nothing is cached;
 * every call reads storage afresh.
 */

import type { EncoderSettings } from '../../encoding/encoderSettings';
import type { EffectParameterFields } from '../../queue/types';
import { PROFILE_EFFECT_FIELDS } from '../../effects/effectValues';
import { PROCESSING_OPTION_FIELDS } from '../../queue/processingOptionFields';
import { getGpuState, updateGpuState } from '../../../gpu/gpuStore';
import { webglRendererText } from '../../../gpu/webglRenderer';

export type ProfileType = 'interpolation' | 'upscaling' | 'restoration';

/** A processing profile; with its advanced options it also keeps effect fields. */
export interface Profile extends EffectParameterFields {
  id: string;
  name: string;
  type: ProfileType | (string & {});
  engine: string;
  backend?: string;
  model: string;
  codec: string;
  container: string;
  scale?: string;
  interpolationMultiplier?: number;
  ffmpegParams: string;
  includeEncodingPresets?: boolean;
  includeAdvancedOptions?: boolean;
  encoderSettings?: EncoderSettings;
  sceneDetection?: boolean;
  sensitivityOverride?: boolean;
  sensitivityValue?: number;
  fp16?: boolean;
  useModal?: boolean;
  gpuType?: string;
  dedupMode?: string;
  dedupThreshold?: number;
  vfrMode?: string;
  vfrFpsNum?: number;
  vfrFpsDen?: number;
  mlSceneDetection?: boolean;
  sceneModel?: string;
  deviceIds?: number[];
  experimentalSpandrelDirect?: boolean;
  isDefault?: boolean;
  [member: string]: unknown;
}

export const PROFILES_STORAGE_KEY = 'tavro-profiles';

const P1 = '-c:v libx264 -preset fast -pix_fmt yuv420p -crf 23';
const P2 = '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18';
const P3 = '-c:v libx265 -preset medium -pix_fmt yuv420p10le -crf 18';

const interpolation = (id: string, name: string, engine: string, backend: string, model: string, codec: string, ffmpegParams: string, isDefault = false): Profile => ({
  id,
  name,
  type: 'interpolation',
  engine,
  backend,
  model,
  codec,
  container: '.mp4',
  interpolationMultiplier: 2,
  ffmpegParams,
  ...(isDefault ? { isDefault: true } : {}),
});

const upscaling = (id: string, name: string, engine: string, backend: string, model: string, codec: string, scale: string, ffmpegParams: string, isDefault = false): Profile => ({
  id,
  name,
  type: 'upscaling',
  engine,
  backend,
  model,
  codec,
  container: '.mp4',
  scale,
  ffmpegParams,
  ...(isDefault ? { isDefault: true } : {}),
});

export const BUILT_IN_PROFILES: readonly Profile[] = [
  interpolation('interpolation-fast', 'Fast Interpolation', 'cain', 'dml', 'rvp-v2', 'x264', P1, true),
  interpolation('interpolation-quality', 'Quality Interpolation', 'cain', 'trt', 'rvp-v2', 'x264', P2),
  interpolation('interpolation-coreml', 'CoreML Interpolation', 'rife', 'ort-coreml', 'rife-46', 'x264', P2),
  interpolation('interpolation-cpu', 'CPU Interpolation', 'cain', 'cpu', 'rvp-v2', 'x264', P2),
  interpolation('interpolation-trt-rtx', 'TensorRT RTX Interpolation', 'cain', 'trt-rtx', 'rvp-v2', 'x265', P3),
  interpolation('interpolation-ort-cuda', 'CUDA Interpolation', 'cain', 'ort-cuda', 'rvp-v2', 'x264', P2),
  interpolation('interpolation-ov-gpu', 'OpenVINO GPU Interpolation', 'cain', 'ov-gpu', 'rvp-v2', 'x264', P2),
  interpolation('interpolation-ov-cpu', 'OpenVINO CPU Interpolation', 'cain', 'ov-cpu', 'rvp-v2', 'x264', P2),
  interpolation('interpolation-migx', 'MIGraphX Interpolation', 'cain', 'migx', 'rvp-v2', 'x264', P2),
  interpolation('interpolation-vfimamba', 'VFIMamba Interpolation', 'vfimamba', 'trt', 'vfimamba', 'x264', P2),
  upscaling('upscaling-2x', '2x Upscaling', 'esrgan', 'ncnn', '', 'x264', '2x', P2, true),
  upscaling('upscaling-4x', '4x Upscaling', 'esrgan', 'trt', '', 'x265', '4x', P3),
  upscaling('upscaling-coreml', 'CoreML Upscaling', 'shufflecugan', 'ort-coreml', 'sudo_shufflecugan.onnx', 'x264', '2x', P2),
  upscaling('upscaling-cpu', 'CPU Upscaling', 'esrgan', 'cpu', 'animevideov3.onnx', 'x264', '2x', P2),
  upscaling('upscaling-trt-rtx', 'TensorRT RTX Upscaling', 'esrgan', 'trt-rtx', '', 'x265', '4x', P3),
  upscaling('upscaling-ort-cuda', 'CUDA Upscaling', 'esrgan', 'ort-cuda', '', 'x264', '4x', P2),
  upscaling('upscaling-ov-gpu', 'OpenVINO GPU Upscaling', 'esrgan', 'ov-gpu', '', 'x264', '2x', P2),
  upscaling('upscaling-ov-cpu', 'OpenVINO CPU Upscaling', 'esrgan', 'ov-cpu', '', 'x264', '2x', P2),
  upscaling('upscaling-migx', 'MIGraphX Upscaling', 'esrgan', 'migx', '', 'x264', '2x', P2),
];

function readUserProfiles(): Profile[] {
  try {
    const text = window.localStorage.getItem(PROFILES_STORAGE_KEY);
    if (!text) return [];
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? (value.filter((entry) => entry && typeof entry === 'object') as Profile[]) : [];
  } catch {
    return [];
  }
}

/** Throws when web storage refuses the write; the stored list then stays as it was. */
function writeUserProfiles(profiles: readonly Profile[]): void {
  window.localStorage.setItem(PROFILES_STORAGE_KEY, JSON.stringify(profiles));
}

export interface HardwareProbe {
  nvidia: boolean;
  rtx: boolean;
  amd: boolean;
  intel: boolean;
  appleSilicon: boolean;
  platform: 'mac' | 'windows' | 'linux';
}

export interface HardwareFacts {
  /** The WebGL renderer text in lower case; empty when unknown. */
  description: string;
  platformText: string;
  userAgent: string;
  gpu: { hasNVIDIA: boolean; hasAMD: boolean; hasIntel: boolean; isAppleSilicon: boolean };
}

/**
 * What the machine offers, from its GPU description and the webview's platform texts. An RTX
 * card is recognised by the "rtx" mark itself: model numbers such as "30" also occur in GTX
 * names and driver versions. Apple silicon is only ever reported on macOS.
 */
export function probeHardwareFrom(facts: HardwareFacts): HardwareProbe {
  const { description, gpu } = facts;
  const platformText = facts.platformText.toLowerCase();
  const agent = facts.userAgent.toLowerCase();
  const mac = platformText.includes('mac');
  const appleSilicon = mac && (gpu.isAppleSilicon || agent.includes('apple') || (agent.includes('safari') && !agent.includes('intel')));
  return {
    nvidia: gpu.hasNVIDIA || description.includes('nvidia'),
    rtx: /\brtx/.test(description),
    amd: gpu.hasAMD || description.includes('amd') || description.includes('radeon'),
    intel: gpu.hasIntel || description.includes('intel'),
    appleSilicon,
    platform: mac ? 'mac' : platformText.includes('win') ? 'windows' : 'linux',
  };
}

function probeHardware(): HardwareProbe {
  const gpu = getGpuState();
  const probe = probeHardwareFrom({
    description: webglRendererText().toLowerCase(),
    platformText: typeof navigator === 'undefined' ? '' : (navigator.platform ?? ''),
    userAgent: typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? ''),
    gpu,
  });
  if (probe.nvidia && !gpu.hasNVIDIA) updateGpuState({ hasNVIDIA: true });
  return probe;
}

/** The built-in or user profile that suits the machine, in the order of the hardware checks. */
export function chooseDefaultProfile(profiles: readonly Profile[], type: string, hw: HardwareProbe): Profile | undefined {
  const first = (backend: string) => profiles.find((profile) => profile.backend === backend);
  if (type === 'interpolation' || type === 'upscaling') {
    const order: string[] = [];
    if (hw.appleSilicon) order.push('ort-coreml');
    if (hw.nvidia) order.push(...(hw.rtx ? ['trt-rtx'] : []), 'trt', 'ort-cuda');
    if (hw.amd) order.push('migx', 'ncnn');
    if (hw.intel) order.push('ov-gpu', 'ncnn');
    if (hw.platform !== 'mac') order.push('ov-cpu');
    order.push('cpu');
    for (const backend of order) {
      const hit = first(backend);
      if (hit) {
        console.info(`[ProfileManager] ${type} default for ${JSON.stringify(hw)}: ${hit.id}`);
        return hit;
      }
    }
  }
  const fallback = profiles.find((profile) => profile.isDefault) ?? profiles[0];
  console.info(`[ProfileManager] ${type} fallback default: ${fallback?.id ?? 'none'}`);
  return fallback;
}

export const ProfileManager = {
  getProfiles(type?: string): Profile[] {
    const all = [...BUILT_IN_PROFILES.map((profile) => ({ ...profile })), ...readUserProfiles()];
    return type ? all.filter((profile) => profile.type === type) : all;
  },

  getCustomProfiles(type?: string): Profile[] {
    const user = readUserProfiles();
    return type ? user.filter((profile) => profile.type === type) : user;
  },

  getProfile(id: string): Profile | undefined {
    return ProfileManager.getProfiles().find((profile) => profile.id === id);
  },

  isDefaultProfile(id: string): boolean {
    return BUILT_IN_PROFILES.some((profile) => profile.id === id);
  },

  getDefaultProfile(type: string): Profile | undefined {
    const profiles = ProfileManager.getProfiles(type);
    if (profiles.length === 0) return undefined;
    return chooseDefaultProfile(profiles, type, probeHardware());
  },

  getProfilesForPicker(type: string): Profile[] {
    const profiles = ProfileManager.getProfiles(type);
    const picked: Profile[] = [];
    const add = (profile: Profile | undefined) => {
      if (profile && !picked.some((entry) => entry.id === profile.id)) picked.push(profile);
    };
    add(ProfileManager.getDefaultProfile(type));
    add(profiles.find((profile) => profile.backend === 'cpu'));
    add(profiles.find((profile) => profile.backend === 'ncnn'));
    const listed = [...picked, ...ProfileManager.getCustomProfiles(type)];
    const order: string[] = [];
    const latest = new Map<string, Profile>();
    for (const profile of listed) {
      if (!latest.has(profile.id)) order.push(profile.id);
      latest.set(profile.id, profile);
    }
    return order.map((id) => latest.get(id)!);
  },

  saveProfile(profile: Profile): void {
    if (ProfileManager.isDefaultProfile(profile.id)) profile.id = `${profile.type}-custom-${Date.now()}`;
    const user = readUserProfiles();
    const index = user.findIndex((entry) => entry.id === profile.id);
    if (index === -1) user.push(profile);
    else user[index] = profile;
    writeUserProfiles(user);
  },

  deleteProfile(id: string): void {
    if (ProfileManager.isDefaultProfile(id)) {
      console.warn(`[ProfileManager] Cannot delete default profile: ${id}`);
      return;
    }
    writeUserProfiles(readUserProfiles().filter((profile) => profile.id !== id));
  },

  createProfileFromOptions(name: string, type: string, options: Record<string, unknown>): Profile {
    const text = (key: string, fallback: string) => (typeof options[key] === 'string' && options[key] !== '' ? (options[key] as string) : fallback);
    const profile: Profile = {
      id: `${type}-custom-${Date.now()}`,
      name,
      type,
      engine: text('engine', ''),
      backend: text('backend', 'cpu'),
      model: text('model', ''),
      codec: text('codec', 'x264'),
      container: text('container', '.mp4'),
      ffmpegParams: text('ffmpegParams', P2),
      includeEncodingPresets: options.includeEncodingPresets !== false,
      includeAdvancedOptions: options.includeAdvancedOptions !== false,
    };
    for (const key of COPIED_PROFILE_OPTIONS) {
      if (options[key] !== undefined) (profile as Record<string, unknown>)[key] = options[key];
    }
    if (type === 'interpolation' && options.interpolationMultiplier !== undefined) {
      profile.interpolationMultiplier = options.interpolationMultiplier as number;
    }
    if (type === 'upscaling' && options.scale !== undefined) profile.scale = options.scale as string;
    ProfileManager.saveProfile(profile);
    return profile;
  },
};

/**
 * The advanced options a profile keeps besides engine, model, factors and
 * encoding; the dedup mode travels beside them, normalised where it is read.
 */
export const PROFILE_ADVANCED_FIELDS: readonly string[] = [
  ...PROCESSING_OPTION_FIELDS,
  'sensitivityOverride',
  'sensitivityValue',
  'experimentalSpandrelDirect',
  ...PROFILE_EFFECT_FIELDS,
];

const COPIED_PROFILE_OPTIONS: readonly string[] = ['encoderSettings', 'dedupMode', ...PROFILE_ADVANCED_FIELDS];
