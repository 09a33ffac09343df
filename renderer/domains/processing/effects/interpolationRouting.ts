/** Which command runs an interpolation item, and the engine and backend corrections it needs. */

export interface InterpolationRouting {
  engine?: string;
  backend?: string;
}

const PYTORCH_ONLY_ENGINES = ['ifrnet', 'ema', 'ifunet', 'vfss', 'umss'];

/**
 * DAIN runs on NCNN, never on PyTorch; the PyTorch-only engines get the
 * PyTorch backend when another one was named. Everything else is unchanged.
 */
export function normalizeInterpolationRouting(engine?: string | null, backend?: string | null): InterpolationRouting {
  const engineKey = (engine ?? '').toLowerCase();
  const backendKey = (backend ?? '').toLowerCase();
  const result: InterpolationRouting = {};
  if (engine !== undefined && engine !== null) result.engine = engine;
  if (backend !== undefined && backend !== null) result.backend = backend;
  if (engineKey.includes('dain') && backendKey.startsWith('pytorch')) return { engine: 'dain', backend: 'ncnn' };
  if (PYTORCH_ONLY_ENGINES.some((name) => engineKey.includes(name)) && backendKey !== '' && !backendKey.startsWith('pytorch')) {
    return { ...result, backend: 'pytorch' };
  }
  return result;
}

export type InterpolationCommand = 'run_rife_trt' | 'run_gmfss_trt' | 'run_vfimamba' | 'run_cain_trt';

export interface InterpolationCommandChoice {
  command: InterpolationCommand;
  /** Only for the GMFSS command: whether the engine text names TensorRT. */
  trtEnabled?: boolean;
}

/** The command for the engine text an interpolation item holds (before the routing correction). */
export function interpolationCommandForEngine(engine?: string | null): InterpolationCommandChoice {
  const text = engine ?? '';
  const lower = text.toLowerCase();
  if (text === 'Optical Flow - RIFE (TensorRT)') return { command: 'run_rife_trt' };
  if (text.includes('GMFlow') || lower.includes('gmfss')) return { command: 'run_gmfss_trt', trtEnabled: text.includes('TensorRT') };
  if (lower.includes('vfimamba') || text.includes('State Space')) return { command: 'run_vfimamba' };
  return { command: 'run_cain_trt' };
}
