/** Frame sizes ("WxH") as they change from one pipeline step to the next. */

const PAIR = /^\s*(\d+)\s*[xX]\s*(\d+)\s*$/;

/** Absent: "1920x1080"; a width-by-height pair: "WxH"; anything else without blanks. */
export function normalizeFrameSize(dimensions: string | null | undefined): string {
  if (dimensions === undefined || dimensions === null || dimensions === '') return '1920x1080';
  const pair = PAIR.exec(dimensions);
  if (pair) return `${pair[1]}x${pair[2]}`;
  return dimensions.replace(/\s+/g, '');
}

/** Width and height of a "WxH" text, ignoring everything but digits; a missing or zero part gives 1920 or 1080. */
export function parseDimensions(text: string): [number, number] {
  const parts = String(text ?? '').split('x');
  const read = (part: string | undefined, fallback: number) => {
    const value = parseInt((part ?? '').replace(/\D/g, ''), 10);
    return Number.isNaN(value) || value === 0 ? fallback : value;
  };
  return [read(parts[0], 1920), read(parts[1], 1080)];
}

function readPair(size: string): [number, number] | null {
  const pair = PAIR.exec(size);
  return pair ? [Number(pair[1]), Number(pair[2])] : null;
}

/** The multiplier of a scale text such as "2x"; 1 when missing or unusable. */
export function scaleMultiplier(scale: string | number | null | undefined): number {
  if (scale === undefined || scale === null) return 1;
  const value = Number(String(scale).toLowerCase().trim().replace(/x$/, ''));
  return Number.isFinite(value) && value > 0 ? value : 1;
}

export function scaleFrameSize(size: string, scale: string | number | null | undefined): string {
  const pair = readPair(size);
  if (!pair) return size;
  const m = scaleMultiplier(scale);
  return `${Math.max(1, Math.round(pair[0] * m))}x${Math.max(1, Math.round(pair[1] * m))}`;
}

/** The size after a downscale to a longest edge; even sides, never enlarged. */
export function passResizeResolution(dimensions: string | null | undefined, longestEdgePx: number | null | undefined): string {
  const size = normalizeFrameSize(dimensions);
  const pair = readPair(size);
  if (typeof longestEdgePx !== 'number' || !Number.isFinite(longestEdgePx) || longestEdgePx < 64 || !pair) return size;
  const [width, height] = pair;
  if (!(width > 0) || !(height > 0)) return size;
  const longer = Math.max(width, height);
  if (longer <= longestEdgePx) return `${width}x${height}`;
  const s = longestEdgePx / longer;
  const even = (side: number) => Math.max(2, Math.round((side * s) / 2) * 2);
  return `${even(width)}x${even(height)}`;
}
