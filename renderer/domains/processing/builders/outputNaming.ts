/** Output file names: the default name of an item and the extension rules of typed names. */

const lastSegment = (path: string) => path.split(/[\\/]/).pop() ?? '';

/** The last path segment ends with a dot and 2 to 5 ASCII letters or digits. */
export function hasFileExtension(name: string): boolean {
  return /\.[A-Za-z0-9]{2,5}$/.test(lastSegment(name));
}

/** Adds the container's extension unless the name has one; "frames" adds nothing; a blank name gives "". */
export function ensureFileExtension(name: string | null | undefined, container: string | null | undefined): string {
  if (typeof name !== 'string' || name.trim() === '') return '';
  const trimmed = name.trim();
  if (hasFileExtension(trimmed)) return trimmed;
  const target = container ?? '';
  if (target === '' || target === 'frames' || target === 'Frame Sequence') return trimmed;
  return target.startsWith('.') ? `${trimmed}${target}` : `${trimmed}.${target}`;
}

/** Only the last path segment of a typed name, so a pasted path cannot leave the output folder. */
export function sanitizeOutputFileNameInput(text: string | null | undefined): string {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return '';
  return lastSegment(trimmed);
}

/**
 * Why a typed output name cannot be used as it stands, or null when it can (an empty field takes the
 * automatic name). A name is kept exactly as typed, so it is refused rather than silently changed.
 */
export function outputFileNameProblem(text: string | null | undefined): string | null {
  const name = text ?? '';
  if (name === '') return null;
  if (/[/\\]/.test(name)) return 'Output filename cannot contain / or \\: type a name only; the file is written to the output directory';
  if (name.trim() !== name) return 'Output filename cannot start or end with a space';
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f-\u009f]/.test(name)) return 'Output filename cannot contain control characters';
  if (name.startsWith('.') || name.startsWith('~')) return "Output filename cannot start with '.' or '~'";
  return null;
}

/** The input's file name without its last extension ("output" for an empty name). */
export function inputBaseName(inputVideo: string): string {
  const name = lastSegment(inputVideo ?? '') || 'output';
  return name.replace(/\.[^./\\]*$/, '');
}

/** A short lower-case word for the engine: "RIFE (TensorRT)" gives rife, "cain-trt" gives cain. */
export function algorithmToken(engine: string | null | undefined, fallback: string): string {
  const text = (engine ? engine : fallback).trim().toLowerCase();
  if (text === '') return fallback;
  const word = text.split(/[(\s]/)[0]!.split('-')[0]!.replace(/[^a-z0-9]/g, '');
  return word === '' ? fallback : word;
}

/** "4" and "4x" give 4x; no value gives "". */
export function scaleToken(value: string | number | null | undefined): string {
  if (value === null || value === undefined) return '';
  const kept = String(value).toLowerCase().trim().replace(/[^0-9x.]/g, '');
  if (kept === '') return '';
  return kept.endsWith('x') ? kept : `${kept}x`;
}

export interface DefaultOutputNameInput {
  inputVideo: string;
  type?: string;
  engine?: string;
  interpolationMultiplier?: number;
  scale?: string;
}

/** Base name, algorithm and factor joined by underscores; no extension. */
export function buildDefaultOutputFileName(input: DefaultOutputNameInput): string {
  const base = inputBaseName(input.inputVideo);
  switch (input.type) {
    case 'interpolation':
      return [base, algorithmToken(input.engine, 'interpolation'), scaleToken(input.interpolationMultiplier || 2) || '2x'].join('_');
    case 'upscaling':
      return [base, algorithmToken(input.engine, 'upscale'), scaleToken(input.scale ?? '2x') || '2x'].join('_');
    case 'restoration':
      return [base, algorithmToken(input.engine, 'restoration')].join('_');
    default:
      return [base, 'output'].join('_');
  }
}

/** The automatic name of a queue item: its own input, type, engine and factor. */
export function defaultOutputFileNameOfItem(item: {
  inputVideo: string;
  type?: string | undefined;
  engine?: string | undefined;
  interpolationMultiplier?: number | undefined;
  scale?: string | undefined;
}): string {
  return buildDefaultOutputFileName({
    inputVideo: item.inputVideo,
    ...(item.type ? { type: item.type } : {}),
    ...(item.engine ? { engine: item.engine } : {}),
    ...(item.interpolationMultiplier !== undefined ? { interpolationMultiplier: item.interpolationMultiplier } : {}),
    ...(item.scale ? { scale: item.scale } : {}),
  });
}
