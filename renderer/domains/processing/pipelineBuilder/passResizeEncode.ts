/** What the pass-resize step's own encode is, as the back end picks it by the output's container. */

/** The container of the files written by every step but the last. */
export const INTERMEDIATE_CONTAINER = 'mkv';

const H264_CONTAINERS = new Set(['mp4', 'mkv', 'mov', 'avi']);

/**
 * The pass-resize encode for a step that writes `container` ("webm", ".mp4", ...): VP9 for WebM,
 * H.264 for MP4, MKV, MOV and AVI, both at CRF 18. For another or unknown container, a note true
 * for either.
 */
export function passResizeEncodeNote(container?: string): string {
  const name = (container ?? '').replace(/^\./, '').toLowerCase();
  if (name === 'webm') return 'Intermediate encode uses VP9 CRF 18 (WebM output)';
  if (H264_CONTAINERS.has(name)) return 'Intermediate encode uses H.264 CRF 18';
  return 'Intermediate encode uses H.264 CRF 18 (VP9 CRF 18 when this step writes a WebM output)';
}
