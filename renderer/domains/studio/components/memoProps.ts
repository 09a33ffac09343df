/**
 * Props comparison for panels that must not re-render on every drag step: the
 * value props are compared, handler props are not (handlers read the editor
 * store when called, so an older handler acts on the current project).
 */

export function sameValueProps<P extends object>(a: P, b: P): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    const x = (a as Record<string, unknown>)[key];
    const y = (b as Record<string, unknown>)[key];
    if (typeof x === 'function' && typeof y === 'function') continue;
    if (!Object.is(x, y)) return false;
  }
  return true;
}
