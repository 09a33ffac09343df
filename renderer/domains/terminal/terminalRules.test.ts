import { describe, expect, it } from 'vitest';
import { formatFileName, framesLabel, getLogTone, stepLabel, summarizeQueue, type RunItem } from './terminalRules';

const item = (status: string, inputVideo = `/v/${status}.mp4`): RunItem => ({ status, inputVideo });

describe('terminal rules', () => {
  it.each([
    ['Job failed: warn about disk', 'danger'],
    ['Traceback (most recent call last)', 'danger'],
    ['Completed with ERROR', 'danger'],
    ['WARNING: low memory', 'warning'],
    ['Upscaling completed', 'success'],
    ['frame=1 fps=2', 'neutral'],
  ])('%j takes the %s colour', (entry, tone) => {
    expect(getLogTone(entry)).toBe(tone);
  });

  it.each([
    ['C:\\videos\\clip.mp4', 'clip.mp4'],
    ['/home/me/videos/', '/home/me/videos/'],
    ['', 'Unknown input'],
  ])('file name of %j is %j', (path, name) => {
    expect(formatFileName(path)).toBe(name);
  });

  it.each([
    ['pending items and none processing', [item('pending'), item('stopped')], 'Queued', 'No active item'],
    ['nothing waiting', [item('completed'), item('stopped')], 'Idle', 'No active item'],
    ['two processing items', [item('processing', '/a.mp4'), item('processing', '/b.mp4')], 'Processing', 'b.mp4'],
  ])('summary with %s', (_name, items, status, itemLabel) => {
    const summary = summarizeQueue(items);
    expect(summary.status).toBe(status);
    expect(summary.itemLabel).toBe(itemLabel);
  });

  it('counts pending, failed and completed items only', () => {
    const summary = summarizeQueue([item('pending'), item('failed'), item('completed'), item('completed'), item('stopped')]);
    expect([summary.pending, summary.failed, summary.completed]).toEqual([1, 1, 2]);
  });

  it('step and frame labels', () => {
    expect(stepLabel({ pipelineInfo: null })).toBe('Single-step run');
    expect(stepLabel({ pipelineInfo: { currentStep: 1, totalSteps: 0 } })).toBe('Single-step run');
    expect(stepLabel({ pipelineInfo: { currentStep: 2, totalSteps: 3 } })).toBe('Step 2/3');
    expect(framesLabel({ currentFrame: 0, totalFrames: 0 })).toBeNull();
    expect(framesLabel({ currentFrame: 12, totalFrames: 240 })).toBe('Frames 12/240');
  });
});
