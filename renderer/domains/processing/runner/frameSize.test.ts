import { describe, expect, it } from 'vitest';
import { parseDimensions } from './frameSize';

describe('frame size of a request', () => {
  it.each([
    [' 1280 x 720 ', [1280, 720]],
    ['', [1920, 1080]],
    ['0x720', [1920, 720]],
    ['3840x', [3840, 1080]],
  ])('parseDimensions(%j) gives %j', (text, expected) => {
    expect(parseDimensions(text)).toEqual(expected);
  });
});
