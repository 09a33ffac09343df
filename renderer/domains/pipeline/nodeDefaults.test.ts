import { describe, expect, it } from 'vitest';
import { withShownDefaults } from './nodeDefaults';

describe('queued node steps', () => {
  it('take the engine and model their node showed when the config names none', () => {
    const [upscale, chosen, sharpen] = withShownDefaults([
      { id: 'upscaling-10', type: 'upscaling', scale: '2x' },
      { id: 'upscaling-11', type: 'upscaling', engine: 'esrgan', model: 'animevideov3.onnx' },
      { id: 'sharpening-12', type: 'sharpening', sharpness: 0.5 },
    ]);
    expect(upscale).toMatchObject({ engine: 'shufflecugan', model: expect.stringMatching(/\.onnx$/) });
    expect(chosen).toMatchObject({ engine: 'esrgan', model: 'animevideov3.onnx' });
    expect(sharpen).toEqual({ id: 'sharpening-12', type: 'sharpening', sharpness: 0.5 });
  });
});
