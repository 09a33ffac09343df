import { describe, expect, it } from 'vitest';
import { blendDotInto, frameDue, lastBlend, nextFrameDue, paintFrame, setBlendInputs, type FrameInputs } from './showcaseFrame';
import { cellColour, dotSeed, fastSin, LOOP_S, SLOT_S, timelineAt, transitionBlend, type TimelinePoint } from './showcaseMath';
import { blendDisc, blendRect, blendSquare, clearPixels, createPixelBuffer, parseCanvasColour } from './showcasePixels';
import { buildScene } from './showcaseScene';
import { diamond, play, star } from './showcaseShapes';

const point = (): TimelinePoint => ({ current: 0, next: 0, inTransition: false, transitionProgress: 0, holdProgress: 0 });

describe('showcase timeline', () => {
  it.each([
    [0, 0, false],
    [3.5, 0, false],
    [3.5001, 0, true],
    [5.5, 1, false],
    [43.9, 7, true],
    [LOOP_S, 0, false],
    [LOOP_S + 3.6, 0, true],
  ])('at %s s shows state %i, in transition %s', (t, current, inTransition) => {
    const p = timelineAt(t, point());
    expect(p.current).toBe(current);
    expect(p.next).toBe((current + 1) % 8);
    expect(p.inTransition).toBe(inTransition);
  });
});

describe('showcase arithmetic', () => {
  it('approximates the sine within 0.002 over several turns, odd on both sides', () => {
    for (let a = -20; a <= 20; a += 0.01) expect(Math.abs(fastSin(a) - Math.sin(a))).toBeLessThan(0.002);
  });

  it('seeds dots in [0, 1] and the same cell always alike', () => {
    for (let c = 0; c < 50; c += 7) for (let r = 0; r < 50; r += 5) {
      const s = dotSeed(c, r);
      expect(s).toBeGreaterThanOrEqual(0);
      expect(s).toBeLessThanOrEqual(1);
      expect(dotSeed(c, r)).toBe(s);
    }
    expect(dotSeed(1, 0)).not.toBe(dotSeed(0, 1));
  });

  it('runs the gradient from orange through white to violet, with one row or column dividing by 1', () => {
    expect(cellColour(0, 0, 10, 10)).toBe('rgb(255,255,255)');
    expect(cellColour(0, 9, 10, 10)).toBe('rgb(138,92,246)');
    expect(cellColour(9, 0, 10, 10)).toBe('rgb(255,149,68)');
    expect(cellColour(0, 0, 1, 1)).toBe('rgb(255,255,255)');
  });

  it('grows the radial transition from the centre and completes every transition at its end', () => {
    expect(transitionBlend('radial', 0.5, 0.5, 1, 0, 0, 100)).toBe(1);
    expect(transitionBlend('radial', 0.5, 0.1, 1, 0, 90, 100)).toBe(0);
    for (const kind of ['radial', 'scatter', 'glitch'] as const) for (const seed of [0, 0.3, 0.6, 0.99]) expect(transitionBlend(kind, seed, 1, 2, 3, 50, 100)).toBe(1);
  });

  it('lights the shapes at their centre and not far outside', () => {
    for (const shape of [star, play, diamond]) {
      expect(shape(0, 0, 100)).toBeGreaterThan(0.3);
      expect(shape(300, 300, 100)).toBeLessThan(0.3);
    }
  });
});

const plainImage = (w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4), width: w, height: h, colorSpace: 'srgb' }) as ImageData;
const frameInputs = (): FrameInputs => ({
  ratio: 1,
  dotSize: 1,
  backgroundR: 0x8b,
  backgroundG: 0x5c,
  backgroundB: 0xf6,
  point: { current: 0, next: 1, inTransition: false, transitionProgress: 0, holdProgress: 0 },
});

describe('showcase pixel buffer', () => {
  it('weights square edges by coverage and blends layers over each other', () => {
    const buffer = createPixelBuffer(4, 4, plainImage);
    blendSquare(buffer, 1, 1, 1, 255, 0, 0, 1);
    // A unit square centred on a pixel corner covers a quarter of four pixels.
    for (const [x, y] of [[0, 0], [1, 0], [0, 1], [1, 1]]) expect(buffer.data[(y! * 4 + x!) * 4 + 3]).toBe(64);
    expect(buffer.data[(2 * 4 + 2) * 4 + 3]).toBe(0);
    blendRect(buffer, 2, 2, 3, 3, 0, 0, 255, 0.5);
    blendRect(buffer, 2, 2, 3, 3, 255, 255, 255, 0.5);
    const at = (2 * 4 + 2) * 4;
    expect([...buffer.data.slice(at, at + 4)]).toEqual([170, 170, 255, 192]);
    clearPixels(buffer);
    expect(buffer.data.every((v) => v === 0)).toBe(true);
    // Shapes partly or wholly outside stay inside the buffer.
    blendSquare(buffer, -1, -1, 4, 255, 255, 255, 1);
    blendDisc(buffer, 5, 5, 3, 255, 255, 255, 1);
    expect(buffer.data[3]).toBe(255);
  });

  it.each([
    ['#8b5cf6', [139, 92, 246]],
    ['rgba(10, 20, 30, 0.5)', [10, 20, 30]],
    ['rgb(1,2,3)', [1, 2, 3]],
    ['violet-ish', null],
  ])('reads the canvas colour %s', (text, rgb) => expect(parseCanvasColour(text)).toEqual(rgb));

  it('paints nothing for a 0 × 0 container and the lit shape at the centre of a real one', () => {
    const empty = buildScene(0, 0, 1, 6);
    const none = createPixelBuffer(0, 0, plainImage);
    expect(() => paintFrame(empty, none, 1, frameInputs())).not.toThrow();
    expect(none.image).toBeNull();

    const scene = buildScene(140, 98, 1, 6);
    const buffer = createPixelBuffer(140, 98, plainImage);
    // 1.5 s into the star's hold: the centre dot is lit in its gradient colour, a corner dot is only background.
    paintFrame(scene, buffer, SLOT_S + 1.5, frameInputs());
    const centre = scene.x.findIndex((x, i) => Math.abs(x - 70.5) < 4 && Math.abs(scene.y[i]! - 49.5) < 4);
    const px = (Math.floor(scene.y[centre]!) * 140 + Math.floor(scene.x[centre]!)) * 4;
    expect(buffer.data[px + 3]).toBeGreaterThan(80);
    expect([buffer.data[px], buffer.data[px + 1], buffer.data[px + 2]]).toEqual([...scene.rgb.slice(centre * 3, centre * 3 + 3)].map((v) => expect.closeTo(v, -1.5)));
    const corner = (Math.floor(scene.y[0]!) * 140 + Math.floor(scene.x[0]!)) * 4;
    expect(buffer.data[corner + 3]).toBeLessThan(0.31 * 1.5 * 255);
  });
});

describe('showcase frame transitions', () => {
  it('blends each dot as the transition arithmetic says, for every style', () => {
    const scene = buildScene(140, 98, 1, 6);
    for (const kind of ['radial', 'scatter', 'glitch'] as const)
      for (const p of [0, 0.05, 0.2, 0.45, 0.5, 0.7, 0.95, 1])
        for (const t of [0.3, 4.2, 17.77]) {
          setBlendInputs(scene, p, t, scene.maxRadius);
          for (let i = 0; i < scene.count; i += 37) {
            blendDotInto(kind, scene, i);
            expect(lastBlend(scene)).toBeCloseTo(transitionBlend(kind, scene.seed[i]!, p, t, scene.row[i]!, scene.distance[i]!, scene.maxRadius), 9);
          }
        }
  });
});

describe('showcase frame cap', () => {
  // Frames drawn over `ms` of display refreshes every `tick` ms (with ±0.3 ms jitter), capped at 30.
  function drawn(tick: number, ms: number, pause?: [number, number]): number[] {
    const times: number[] = [];
    let due = Number.NEGATIVE_INFINITY;
    for (let k = 0, now = 0; now < ms; k += 1, now = k * tick + (k % 2 ? 0.3 : -0.3)) {
      if (pause && now >= pause[0] && now < pause[1]) continue;
      if (!frameDue(now, due)) continue;
      due = nextFrameDue(now, due, 1000 / 30);
      times.push(now);
    }
    return times;
  }

  it.each([
    [60, 30],
    [144, 30],
    [120, 30],
    [30, 30],
  ])('holds 30 frames a second on a %i Hz display', (hz, fps) => {
    expect(drawn(1000 / hz, 10_000).length / 10).toBeCloseTo(fps, 0);
  });

  it('never draws faster than the cap allows and resumes without a burst after a pause', () => {
    const times = drawn(1000 / 60, 4000, [1000, 2500]);
    for (let i = 1; i < times.length; i += 1) expect(times[i]! - times[i - 1]!).toBeGreaterThan(1000 / 30 - 2.1);
    const after = times.filter((t) => t >= 2500 && t < 3500);
    expect(after.length).toBeGreaterThanOrEqual(29);
    expect(after.length).toBeLessThanOrEqual(31);
  });
});
