import { describe, expect, it } from 'vitest';
import { DEFAULT_GPU_STATE } from '../gpu/gpuStore';
import { createQueueItemForSubmission, type SubmissionForm } from '../processing/taskForm/submission';
import { DEFAULT_SETTINGS } from '../settings/settingsStore';
import { graphToSteps, type PipelineGraph, type PipelineNode } from './graphExecutor';
import { withShownDefaults } from './nodeDefaults';
import { buildNodeEditorQueueItem, nodeEditorQueueRefusal } from './nodeEditorQueueItem';

const node = (id: string, config: Record<string, unknown> = {}): PipelineNode => ({ id, type: id.replace(/-.*$/, ''), config, position: { x: 0, y: 0 } });
const edge = (source: string, target: string) => ({ id: `${source}>${target}`, source, target, sourceHandle: 'default', targetHandle: 'default' });

const segments = [{ start: 1, end: 3 }];
const pipeline: PipelineGraph = {
  nodes: [
    node('input-1', { filePath: '/videos/clip.mp4', editedSegments: segments, editedClips: { original: '/videos/clip.mp4', additional: [] } }),
    node('upscaling-2', { engine: 'shufflecugan', scale: '2x' }),
    node('sharpening-3', { strength: 0.4 }),
    node('output-4', { outputPath: '/out', codec: 'x265', container: 'mkv', audioMode: 'discard' }),
  ],
  edges: [edge('input-1', 'upscaling-2'), edge('upscaling-2', 'sharpening-3'), edge('sharpening-3', 'output-4')],
};

/** The Add Task form in pipeline mode with the same input, output, edit and steps. */
function taskFormItem() {
  const form = {
    input: '/videos/clip.mp4',
    output: '/out',
    thumbnail: 'thumb.jpg',
    outputFilename: '',
    operationType: 'upscaling',
    isPipelineMode: true,
    pipelineSteps: withShownDefaults(graphToSteps(pipeline)),
    runInCloud: false,
    mediaInfo: null,
    editedSegments: segments,
    editedClips: { original: '/videos/clip.mp4', additional: [] },
    studioPlan: null,
    selectedProfileId: '',
    interpolationAlgorithm: 'cain',
  } as unknown as SubmissionForm;
  const context = { settings: DEFAULT_SETTINGS, gpu: DEFAULT_GPU_STATE, getProfile: () => undefined, getDefaultProfile: () => undefined, platform: 'Linux' };
  return createQueueItemForSubmission(form, 'queue', context);
}

const withoutVarying = ({ id: _id, createdAt: _createdAt, ...rest }: Record<string, unknown>) => rest;

describe('the node editor queue item', () => {
  it('is the item the task form builds for the same pipeline, plus the Output node encoding', () => {
    const fromEditor = buildNodeEditorQueueItem(pipeline, 'thumb.jpg');
    const fromForm = taskFormItem();
    const { encoderSettings, ...editorRest } = fromEditor;
    expect(withoutVarying(editorRest)).toEqual(withoutVarying(fromForm as unknown as Record<string, unknown>));
    expect(encoderSettings).toEqual({ codec: 'x265', container: 'mkv', audioMode: 'discard' });
    // One id form and a first step to run, as every pipeline item has.
    expect(fromEditor.id).toMatch(/^job-\d+-[0-9a-z]{6}$/);
    expect(fromEditor.currentStepIndex).toBe(0);
    expect(fromEditor.pipelineSteps?.map((step) => [step.type, step.status, step.progress])).toEqual([
      ['upscaling', 'pending', 0],
      ['sharpening', 'pending', 0],
    ]);
  });

  it.each([
    ['no input video', { ...pipeline, nodes: pipeline.nodes.map((n) => (n.id === 'input-1' ? node('input-1') : n)) }, 'Please select an input video in the Input node.'],
    ['no output folder', { ...pipeline, nodes: pipeline.nodes.map((n) => (n.id === 'output-4' ? node('output-4') : n)) }, 'Please select an output directory in the Output node.'],
    ['no processing node', { nodes: [node('input-1', { filePath: '/v.mp4' }), node('output-4', { outputPath: '/out' })], edges: [] }, 'Pipeline validation errors:\nPipeline must have at least one processing node between Input and Output.'],
    ['a complete graph', pipeline, null],
  ])('refuses a graph with %s', (_name, graph, refusal) => {
    expect(nodeEditorQueueRefusal(graph)).toBe(refusal);
  });
});
