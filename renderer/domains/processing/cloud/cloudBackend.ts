/** The inference backend a cloud job asks for: cloud workers run NVIDIA GPUs only. */

export const CLOUD_PYTORCH_INTERPOLATION_ENGINES: ReadonlySet<string> = new Set(['ifrnet', 'ema', 'ifunet', 'vfss', 'umss']);

export function resolveCloudBackend(engine: string | null | undefined, requestedBackend?: string | null): 'pytorch-cuda' | 'trt' | 'trt-rtx' {
  const base = (engine ?? '').trim().toLowerCase().split('-')[0]!;
  if (CLOUD_PYTORCH_INTERPOLATION_ENGINES.has(base)) return 'pytorch-cuda';
  const requested = (requestedBackend ?? '').trim().toLowerCase();
  if (requested === 'trt') return 'trt';
  if (requested === 'trt-rtx' || requested === 'trt_rtx') return 'trt-rtx';
  return 'trt';
}
