/** Which cloud script runs a queue item's kind and engine, and on which compute profile. */

export type CloudModalGpuType = 'l40s' | 'a100_40' | 'a100_80' | 'h100' | 'cpu';
export type CloudJobKind = 'pass_resize' | 'interpolation' | 'upscaling' | 'restoration' | 'effect';

export const CLOUD_SCRIPT_ALLOWLIST: Readonly<Record<string, string>> = {
  pass_resize: 'pass_resize.py',
  cugan: 'cugan.py',
  esrgan: 'esrgan.py',
  shufflecugan: 'shufflecugan.py',
  rife: 'rife.py',
  cain: 'cain.py',
  gmfss: 'gmfss.py',
  vfimamba: 'vfimamba.py',
  amt: 'amt.py',
  drba: 'drba.py',
  ifrnet: 'ifrnet.py',
  ema: 'ema.py',
  ifunet: 'ifunet.py',
  vfss: 'vfss.py',
  umss: 'umss.py',
};

export const CLOUD_EFFECT_SCRIPT_ALLOWLIST: Readonly<Record<string, string>> = {
  color_fix: 'color_fix.py',
  chroma_key: 'chroma_key.py',
  sharpening: 'sharpening.py',
  line_darken: 'line_darken.py',
  temporal_fix: 'temporal_fix.py',
  qtgmc: 'qtgmc.py',
  warp_sharpen: 'warp_sharpen.py',
  descale: 'descale.py',
};

/** Effect scripts run on CPU workers; the GPU workers are kept for the model scripts. */
export const CLOUD_CPU_ONLY_EFFECT_SCRIPTS: ReadonlySet<string> = new Set(Object.values(CLOUD_EFFECT_SCRIPT_ALLOWLIST));

const own = (table: Readonly<Record<string, string>>, key: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

/** Substring tests on the engine text, in the order in which they decide. */
const SUBSTRING_RULES: readonly [readonly string[], string][] = [
  [['rife'], 'rife.py'],
  [['cain'], 'cain.py'],
  [['gmfss', 'gmflow'], 'gmfss.py'],
  [['vfimamba'], 'vfimamba.py'],
  [['amt'], 'amt.py'],
  [['drba'], 'drba.py'],
  [['ifrnet'], 'ifrnet.py'],
  [['ema'], 'ema.py'],
  [['ifunet'], 'ifunet.py'],
  [['vfss'], 'vfss.py'],
  [['umss'], 'umss.py'],
  [['shuffle'], 'shufflecugan.py'],
  [['esrgan'], 'esrgan.py'],
  [['cugan'], 'cugan.py'],
];

export function resolveCloudScriptName(engine: string | null | undefined, fallbackKey: string): string {
  const raw = (engine ?? '').trim().toLowerCase();
  const base = raw.split('-')[0]!.trim().replace(/\s+/g, '');
  const direct = own(CLOUD_SCRIPT_ALLOWLIST, base);
  if (direct) return direct;
  for (const [needles, script] of SUBSTRING_RULES) if (needles.some((needle) => raw.includes(needle))) return script;
  const fallback = own(CLOUD_SCRIPT_ALLOWLIST, fallbackKey);
  if (!fallback) throw new Error(`Unsupported cloud engine '${engine ?? ''}'`);
  return fallback;
}

export function resolveCloudEffectScriptName(effectType: string | null | undefined): string | null {
  return own(CLOUD_EFFECT_SCRIPT_ALLOWLIST, (effectType ?? '').trim().toLowerCase()) ?? null;
}

const GPU_PROFILES: ReadonlySet<string> = new Set(['cpu', 'l40s', 'a100_40', 'a100_80', 'h100']);

export function resolveCloudModalGpuType(options: { jobKind: CloudJobKind; effectType?: string | null; userGpuType?: string | null }): CloudModalGpuType {
  if (options.jobKind === 'pass_resize') return 'cpu';
  if (options.jobKind === 'effect') {
    const script = resolveCloudEffectScriptName(options.effectType);
    if (script && CLOUD_CPU_ONLY_EFFECT_SCRIPTS.has(script)) return 'cpu';
  }
  const choice = (options.userGpuType ?? 'l40s').toLowerCase();
  return GPU_PROFILES.has(choice) ? (choice as CloudModalGpuType) : 'l40s';
}
