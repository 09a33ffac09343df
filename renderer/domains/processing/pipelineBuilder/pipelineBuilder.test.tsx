// @vitest-environment jsdom
import { fireEvent, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { PipelineStep, QueueItem } from '../queue/types';
import { renderWithKit } from '../taskForm/renderWithKit';
import { PassResizeStepDialog } from './PassResizeStepDialog';
import { PipelineBuilder } from './PipelineBuilder';
import { pipelineConfigurationFromState, pipelineDialogStateFromItem } from './PipelineConfigureDialog';
import { addStep, changeStepType, moveStep, nextStepType, removeStep } from './pipelineSteps';

const step = (id: string, type: string, extra: Partial<PipelineStep> = {}): PipelineStep => ({ id, type, order: 0, status: 'pending', progress: 0, ...extra });

describe('step list rules', () => {
  it('adds restoration, interpolation, upscaling, then interpolation again', () => {
    let steps: PipelineStep[] = [];
    const types: string[] = [];
    for (let now = 1; now <= 4; now += 1) {
      const change = addStep(steps, now);
      steps = change.steps;
      types.push(steps.at(-1)!.type);
      expect(change.expandedId).toBe(`step-${now}`);
    }
    expect(types).toEqual(['restoration', 'interpolation', 'upscaling', 'interpolation']);
    expect(steps.map((entry) => entry.order)).toEqual([0, 1, 2, 3]);
  });

  it('adds interpolation once three distinct types are present', () => {
    expect(nextStepType([step('a', 'sharpening'), step('b', 'line_darken'), step('c', 'temporal_fix')])).toBe('interpolation');
    expect(nextStepType([step('a', 'sharpening'), step('b', 'restoration')])).toBe('interpolation');
    expect(nextStepType([step('a', 'interpolation')])).toBe('restoration');
  });

  it.each<[string, string, string, string[]]>([
    ['A onto C', 'A', 'C', ['B', 'C', 'A', 'D']],
    ['D onto B', 'D', 'B', ['A', 'D', 'B', 'C']],
  ])('drags %s', (_name, source, target, expected) => {
    const steps = ['A', 'B', 'C', 'D'].map((id, order) => step(id, 'upscaling', { order }));
    const moved = moveStep(steps, source, target)!;
    expect(moved.map((entry) => entry.id)).toEqual(expected);
    expect(moved.map((entry) => entry.order)).toEqual([0, 1, 2, 3]);
  });

  it('ignores a drop on itself or on a missing step', () => {
    const steps = [step('A', 'upscaling'), step('B', 'upscaling')];
    expect(moveStep(steps, 'A', 'A')).toBeNull();
    expect(moveStep(steps, 'A', 'Z')).toBeNull();
  });

  it('removing the expanded step expands the first remaining one', () => {
    const steps = [step('A', 'upscaling', { order: 0 }), step('B', 'restoration', { order: 1 }), step('C', 'qtgmc', { order: 2 })];
    expect(removeStep(steps, 'B', 'B')).toEqual({ steps: [steps[0], { ...steps[2], order: 1 }], expandedId: 'A' });
    expect(removeStep(steps, 'A', 'C').expandedId).toBe('C');
    expect(removeStep([steps[0]!], 'A', 'A')).toEqual({ steps: [], expandedId: null });
  });

  it('switching to downscale and back keeps the longest edge and container', () => {
    const resized = changeStepType(step('A', 'interpolation'), 'pass_resize');
    expect(resized).toMatchObject({ type: 'pass_resize', passResizeLongestEdge: 1080, container: '.mp4' });
    const back = changeStepType({ ...resized, passResizeLongestEdge: 720 }, 'interpolation');
    expect(back).toMatchObject({ type: 'interpolation', passResizeLongestEdge: 720, container: '.mp4' });
    expect(changeStepType({ ...back, passResizeLongestEdge: 12, container: '.mkv' }, 'pass_resize')).toMatchObject({
      passResizeLongestEdge: 1080,
      container: '.mkv',
    });
  });
});

function Harness({ initial, onSteps, finalContainer }: { initial: PipelineStep[]; onSteps: (steps: PipelineStep[]) => void; finalContainer?: string }) {
  const [steps, setSteps] = useState(initial);
  return (
    <PipelineBuilder
      steps={steps}
      finalContainer={finalContainer}
      onChange={(next) => {
        onSteps(next);
        setSteps(next);
      }}
    />
  );
}

describe('PipelineBuilder', () => {
  it('shows the empty state and adds a step', () => {
    const onSteps = vi.fn();
    renderWithKit(<Harness initial={[]} onSteps={onSteps} />);
    expect(screen.getByText('No steps added yet')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Add Step' }));
    expect(onSteps).toHaveBeenLastCalledWith([expect.objectContaining({ type: 'restoration', order: 0, status: 'pending', progress: 0 })]);
    expect(screen.getByLabelText('Engine')).toHaveValue('dpir');
  });

  it('takes a longest edge only when it is at least 64', () => {
    const onSteps = vi.fn();
    renderWithKit(<Harness initial={[step('A', 'pass_resize', { passResizeLongestEdge: 1080, container: '.mp4' })]} onSteps={onSteps} />);
    const field = screen.getByLabelText('Longest edge (px)');
    fireEvent.change(field, { target: { value: '50' } });
    expect(onSteps).not.toHaveBeenCalled();
    fireEvent.blur(field);
    expect(field).toHaveValue(1080);
    fireEvent.change(field, { target: { value: '720' } });
    expect(onSteps).toHaveBeenLastCalledWith([expect.objectContaining({ passResizeLongestEdge: 720 })]);
    fireEvent.click(screen.getByRole('button', { name: '4K' }));
    expect(onSteps).toHaveBeenLastCalledWith([expect.objectContaining({ passResizeLongestEdge: 2160 })]);
  });

  // The back end encodes a pass resize as VP9 into WebM and as H.264 otherwise; every step but the
  // last writes a Matroska intermediate.
  it.each<[string, PipelineStep[], string | undefined, string]>([
    ['last step, WebM output', [step('A', 'pass_resize')], 'webm', 'VP9 CRF 18 (WebM output)'],
    ['last step, dotted upper-case WebM', [step('A', 'pass_resize')], '.WEBM', 'VP9 CRF 18 (WebM output)'],
    ['last step, MP4 output', [step('A', 'pass_resize')], 'mp4', 'H.264 CRF 18;'],
    ['last step, AVI output', [step('A', 'pass_resize')], '.avi', 'H.264 CRF 18;'],
    ['an earlier step before a WebM output', [step('A', 'pass_resize'), step('B', 'upscaling', { order: 1 })], 'webm', 'H.264 CRF 18;'],
    ['an output of unknown container', [step('A', 'pass_resize')], undefined, 'H.264 CRF 18 (VP9 CRF 18 when this step writes a WebM output)'],
  ])('names the downscale encode for %s', (_name, steps, finalContainer, encode) => {
    renderWithKit(<Harness initial={steps} finalContainer={finalContainer} onSteps={vi.fn()} />);
    expect(screen.getByText(/Intermediate encode uses/).textContent).toContain(`Intermediate encode uses ${encode}`);
  });

  it('reorders by dragging one card onto another', () => {
    const onSteps = vi.fn();
    const steps = [step('A', 'upscaling', { order: 0 }), step('B', 'sharpening', { order: 1 }), step('C', 'qtgmc', { order: 2 })];
    renderWithKit(<Harness initial={steps} onSteps={onSteps} />);
    fireEvent.dragStart(screen.getByTestId('pipeline-step-handle-0'));
    fireEvent.dragOver(screen.getByTestId('pipeline-step-2'));
    fireEvent.drop(screen.getByTestId('pipeline-step-2'));
    expect(onSteps).toHaveBeenLastCalledWith([
      expect.objectContaining({ id: 'B', order: 0 }),
      expect.objectContaining({ id: 'C', order: 1 }),
      expect.objectContaining({ id: 'A', order: 2 }),
    ]);
  });

  it('stores sharpness as a fraction and removes steps', () => {
    const onSteps = vi.fn();
    renderWithKit(<Harness initial={[step('A', 'sharpening'), step('B', 'qtgmc', { order: 1 })]} onSteps={onSteps} />);
    const card = screen.getByTestId('pipeline-step-0');
    expect(within(card).getByLabelText('Operation Type')).toHaveValue('sharpening');
    fireEvent.keyDown(within(card).getByRole('slider', { name: 'Sharpness' }), { key: 'ArrowRight' });
    expect(onSteps).toHaveBeenLastCalledWith([expect.objectContaining({ sharpness: 0.51 }), expect.anything()]);
    fireEvent.click(within(card).getByRole('button', { name: 'Remove Step' }));
    expect(onSteps).toHaveBeenLastCalledWith([expect.objectContaining({ id: 'B', order: 0 })]);
  });
});

describe('Configure Pipeline dialog state', () => {
  const item: QueueItem = {
    id: 'job-1',
    isPipeline: true,
    status: 'pending',
    progress: 0,
    createdAt: '2024-01-01T00:00:00.000Z',
    inputVideo: '/v/a.mp4',
    outputPath: '/out',
    codec: 'x265',
    container: '.mkv',
    ffmpegParams: '-c:v libx265 -crf 20',
    pipelineSteps: [step('A', 'upscaling', { order: 3 })],
  };

  it('reads older items through their codec, container and parameters', () => {
    const state = pipelineDialogStateFromItem(item);
    expect(state).toMatchObject({ codec: 'x265', container: '.mkv', useModal: false, gpuType: 'l40s', outputFileName: '' });
    expect(state.encoderSettings).toMatchObject({ codec: 'x265', container: 'mkv', crf: 20 });
  });

  it.each<[string, 'mkv' | 'frames', string, string]>([
    ['mkv', 'mkv', 'final.mkv', '.mkv'],
    ['frames', 'frames', 'final', 'frames'],
  ])('saves the name with the %s container', (_name, container, outputFileName, dotted) => {
    const state = pipelineDialogStateFromItem(item);
    const saved = pipelineConfigurationFromState({ ...state, outputFileName: ' ../final ', encoderSettings: { ...state.encoderSettings, container } });
    expect(saved).toMatchObject({ outputFileName, container: dotted, useModal: false, gpuType: 'l40s' });
    expect(saved.pipelineSteps?.[0]?.order).toBe(0);
  });

  it('saves no name when none was typed', () => {
    expect(pipelineConfigurationFromState(pipelineDialogStateFromItem(item)).outputFileName).toBeUndefined();
  });
});

describe('Downscale dialog', () => {
  it('stays open on 63 and saves 64', () => {
    const onSave = vi.fn();
    const onClose = vi.fn();
    renderWithKit(<PassResizeStepDialog opened onClose={onClose} initialLongestEdge={undefined} onSave={onSave} />);
    const field = screen.getByLabelText('Longest edge (px)');
    expect(field).toHaveValue(1080);
    fireEvent.change(field, { target: { value: '63' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '64' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenCalledWith(64);
    expect(onClose).toHaveBeenCalled();
  });
});
