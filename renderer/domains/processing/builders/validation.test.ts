import { describe, expect, it } from 'vitest';
import { validateAddTaskInput } from './validation';

const DOWNSCALE_MESSAGE = 'Each “Downscale (between passes)” step needs longest edge ≥ 64 (e.g. 1080).';

describe('validateAddTaskInput', () => {
  const base = { inputVideo: '/v/a.mp4', outputPath: '/out', isPipelineMode: false, pipelineSteps: [] };
  it.each<[string, Partial<Parameters<typeof validateAddTaskInput>[0]>, string | undefined]>([
    ['a complete single form', {}, undefined],
    ['no input', { inputVideo: '', outputPath: '' }, 'Select an input video to continue.'],
    ['no output folder', { outputPath: '' }, 'Select an output directory to continue.'],
    ['pipeline without steps', { isPipelineMode: true }, 'Add at least one pipeline step before queueing.'],
    ['downscale edge 63', { isPipelineMode: true, pipelineSteps: [{ type: 'pass_resize', passResizeLongestEdge: 63 }] }, DOWNSCALE_MESSAGE],
    ['downscale without edge', { isPipelineMode: true, pipelineSteps: [{ type: 'pass_resize' }] }, DOWNSCALE_MESSAGE],
    ['downscale edge NaN', { isPipelineMode: true, pipelineSteps: [{ type: 'pass_resize', passResizeLongestEdge: NaN }] }, DOWNSCALE_MESSAGE],
    ['downscale edge 64', { isPipelineMode: true, pipelineSteps: [{ type: 'pass_resize', passResizeLongestEdge: 64 }] }, undefined],
    ['kept steps are checked in single mode too', { pipelineSteps: [{ type: 'pass_resize', passResizeLongestEdge: 10 }] }, DOWNSCALE_MESSAGE],
  ])('%s', (_name, patch, expected) => {
    expect(validateAddTaskInput({ ...base, ...patch })).toBe(expected);
  });
});
