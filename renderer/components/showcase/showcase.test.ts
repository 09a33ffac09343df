import { describe, expect, it } from 'vitest';
import { cellColour, dotSeed, fastSin, LOOP_S, timelineAt, transitionBlend, type TimelinePoint } from './showcaseMath';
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
