/** Time texts of the editor screens. */

const two = (value: number) => String(value).padStart(2, '0');

/** HH:MM:SS:FF with 30 frames per second. */
export function formatTimecode(seconds: number): string {
  const safe = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  const whole = Math.floor(safe);
  const frame = Math.floor((safe - whole) * 30);
  return `${two(Math.floor(whole / 3600))}:${two(Math.floor((whole % 3600) / 60))}:${two(whole % 60)}:${two(frame)}`;
}

/** M:SS, both rounded down. */
export function formatMinutesSeconds(seconds: number): string {
  const safe = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  return `${Math.floor(safe / 60)}:${two(Math.floor(safe % 60))}`;
}

/** Fit zoom: viewport width / duration, at least 0.1; 100 when either is not positive. */
export function fitZoom(viewportWidth: number, duration: number): number {
  if (!(viewportWidth > 0) || !(duration > 0)) return 100;
  return Math.max(0.1, viewportWidth / duration);
}

export function zoomPercent(zoom: number, fit: number): number {
  return Math.max(1, Math.round((zoom / fit) * 100));
}
