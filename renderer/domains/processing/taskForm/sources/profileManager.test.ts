// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetGpuState } from '../../../gpu/gpuStore';
import {
  BUILT_IN_PROFILES,
  chooseDefaultProfile,
  PROFILES_STORAGE_KEY,
  probeHardwareFrom,
  ProfileManager,
  type HardwareFacts,
  type Profile,
} from './profileManager';

const NO_GPU_STATE = { hasNVIDIA: false, hasAMD: false, hasIntel: false, isAppleSilicon: false };
const WINDOWS_AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36';
const MAC_AGENT = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const LINUX_AGENT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36';

const facts = (description: string, platformText = 'Win32', userAgent = WINDOWS_AGENT, gpu = NO_GPU_STATE): HardwareFacts => ({
  description,
  platformText,
  userAgent,
  gpu,
});

const userProfile = (id: string, type: string, backend: string): Profile => ({
  id,
  name: id,
  type,
  engine: 'cain',
  backend,
  model: '',
  codec: 'x264',
  container: '.mp4',
  ffmpegParams: '',
});

beforeEach(() => {
  window.localStorage.clear();
  resetGpuState();
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('default profile per machine', () => {
  it.each([
    ['nvidia geforce rtx 4090', 'Win32', WINDOWS_AGENT, 'interpolation-trt-rtx', 'upscaling-trt-rtx'],
    ['nvidia geforce gtx 1650', 'Win32', WINDOWS_AGENT, 'interpolation-quality', 'upscaling-4x'],
    // Model numbers and driver versions carry "30" and "40" without making a card an RTX one.
    ['nvidia geforce gt 1030', 'Win32', WINDOWS_AGENT, 'interpolation-quality', 'upscaling-4x'],
    ['angle (nvidia, nvidia quadro p400 direct3d11 vs_5_0 ps_5_0, d3d11-30.0.14.7212)', 'Win32', WINDOWS_AGENT, 'interpolation-quality', 'upscaling-4x'],
    ['amd radeon rx 6800', 'Win32', WINDOWS_AGENT, 'interpolation-migx', 'upscaling-migx'],
    ['intel(r) uhd graphics 630', 'Win32', WINDOWS_AGENT, 'interpolation-ov-gpu', 'upscaling-ov-gpu'],
    ['', 'Win32', WINDOWS_AGENT, 'interpolation-ov-cpu', 'upscaling-ov-cpu'],
    // A Safari-like agent elsewhere than macOS is no Apple machine.
    ['', 'Linux x86_64', LINUX_AGENT, 'interpolation-ov-cpu', 'upscaling-ov-cpu'],
    ['apple m2', 'MacIntel', MAC_AGENT, 'interpolation-coreml', 'upscaling-coreml'],
  ])('%s on %s', (description, platformText, agent, interpolation, upscaling) => {
    const hw = probeHardwareFrom(facts(description, platformText, agent));
    expect(chooseDefaultProfile(ProfileManager.getProfiles('interpolation'), 'interpolation', hw)?.id).toBe(interpolation);
    expect(chooseDefaultProfile(ProfileManager.getProfiles('upscaling'), 'upscaling', hw)?.id).toBe(upscaling);
  });

  it('takes a built-in before a user profile with the same backend, and restoration from the user profiles only', () => {
    ProfileManager.saveProfile(userProfile('mine', 'interpolation', 'ov-cpu'));
    const hw = probeHardwareFrom(facts(''));
    expect(chooseDefaultProfile(ProfileManager.getProfiles('interpolation'), 'interpolation', hw)?.id).toBe('interpolation-ov-cpu');
    expect(ProfileManager.getDefaultProfile('restoration')).toBeUndefined();
    ProfileManager.saveProfile(userProfile('restore-a', 'restoration', 'cpu'));
    ProfileManager.saveProfile(userProfile('restore-b', 'restoration', 'cpu'));
    expect(ProfileManager.getDefaultProfile('restoration')?.id).toBe('restore-a');
  });
});

describe('profile list', () => {
  it('offers the machine default, the cpu and ncnn profiles, then the user profiles in the picker', () => {
    // A WebGL renderer naming an NVIDIA RTX card.
    vi.stubGlobal('WebGLRenderingContext', class {});
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
      getExtension: () => ({ UNMASKED_RENDERER_WEBGL: 1 }),
      getParameter: () => 'NVIDIA GeForce RTX 3080',
    } as unknown as RenderingContext);
    ProfileManager.saveProfile(userProfile('up-a', 'upscaling', 'trt'));
    ProfileManager.saveProfile(userProfile('interp-a', 'interpolation', 'trt'));
    expect(ProfileManager.getProfilesForPicker('upscaling').map((p) => p.id)).toEqual(['upscaling-trt-rtx', 'upscaling-cpu', 'upscaling-2x', 'up-a']);
  });

  it('saves a built-in under a new id and never deletes a built-in', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1700000000000);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const copy = { ...BUILT_IN_PROFILES.find((p) => p.id === 'upscaling-2x')!, name: 'Mine' };
    ProfileManager.saveProfile(copy);
    expect(copy.id).toBe('upscaling-custom-1700000000000');
    expect(ProfileManager.getProfile('upscaling-2x')?.name).toBe('2x Upscaling');
    expect(ProfileManager.getCustomProfiles().map((p) => p.id)).toEqual(['upscaling-custom-1700000000000']);
    ProfileManager.deleteProfile('upscaling-2x');
    expect(warn).toHaveBeenCalledWith('[ProfileManager] Cannot delete default profile: upscaling-2x');
    expect(ProfileManager.getProfile('upscaling-2x')).toBeDefined();
    ProfileManager.deleteProfile('upscaling-custom-1700000000000');
    expect(ProfileManager.getCustomProfiles()).toEqual([]);
  });

  it('creates a profile from job options with the stated fallbacks, copying only the type-specific factor', () => {
    vi.spyOn(Date, 'now').mockReturnValue(42);
    const created = ProfileManager.createProfileFromOptions('Anime', 'interpolation', {
      engine: 'rife',
      includeAdvancedOptions: false,
      interpolationMultiplier: 4,
      scale: '2x',
      sceneDetection: true,
    });
    expect(created).toMatchObject({
      id: 'interpolation-custom-42',
      engine: 'rife',
      model: '',
      backend: 'cpu',
      codec: 'x264',
      container: '.mp4',
      ffmpegParams: '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18',
      includeEncodingPresets: true,
      includeAdvancedOptions: false,
      interpolationMultiplier: 4,
      sceneDetection: true,
    });
    expect(created.scale).toBeUndefined();
    expect('fp16' in created).toBe(false);
    expect(JSON.parse(window.localStorage.getItem(PROFILES_STORAGE_KEY)!)).toHaveLength(1);
  });

  it('treats stored text that is not a list as no user profiles, and fails a refused write leaving the list', () => {
    window.localStorage.setItem(PROFILES_STORAGE_KEY, '{"id":"x"}');
    expect(ProfileManager.getCustomProfiles()).toEqual([]);
    window.localStorage.setItem(PROFILES_STORAGE_KEY, '[]');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    expect(() => ProfileManager.saveProfile(userProfile('a', 'upscaling', 'cpu'))).toThrow('quota');
    expect(window.localStorage.getItem(PROFILES_STORAGE_KEY)).toBe('[]');
  });
});
