/**
 * Every effect field reaches the back end: each effect type, with every field
 * set to a value other than its default, runs as a single job, as a pipeline
 * step and as a queue item saved by the advanced options dialog, and the
 * `run_effect` request carries each value under its request key.
 */

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { queueItem } from '../../../test/queueItems';
import {
  EFFECT_PARAM_SCHEMA,
  EFFECT_SCHEMA_TYPES,
  ITEM_EFFECT_TYPES,
  type EffectFieldSchema,
  type EffectSchemaType,
  type SchemaValue,
} from '../effects/effectParamSchema';
import type { PipelineStep, QueueItem } from '../queue/types';
import { installFakeBackend, type Handler } from './testing/fakeBackend';

vi.setConfig({ testTimeout: 30_000 });

const OTHER_TEXTS: Record<string, string> = {
  hdrMethod: 'ai',
  qtgmcPreset: 'slow',
  qtgmcOutputFps: 'double',
  descaleKernel: 'lanczos',
  aiModel: 'hdrtvnet',
  keyColor: '#0000FF',
  keyer: 'corridor_key',
  referencePath: '/ref/frame.png',
};

/** A value that differs from the field's default, of the same kind. */
function otherValue(field: EffectFieldSchema): SchemaValue {
  const value = field.defaultValue;
  if (typeof value === 'boolean') return !value;
  if (typeof value === 'number') return Number.isInteger(value) ? value + 3 : Math.round((value / 2) * 10_000) / 10_000;
  return OTHER_TEXTS[field.queueKey] ?? `${value}-other`;
}

/** The item fields of a type with other values, and the `effect_params` they must give. */
function fieldsOf(type: EffectSchemaType) {
  const fields: Record<string, SchemaValue> = {};
  const params: Record<string, SchemaValue> = {};
  for (const field of EFFECT_PARAM_SCHEMA[type]) {
    const value = otherValue(field);
    fields[field.queueKey] = value;
    params[field.effectKey] = field.normalize ? field.normalize(value, field.defaultValue) : value;
  }
  return { fields, params };
}

async function load() {
  vi.resetModules();
  const [execution, run, store, dialog] = await Promise.all([
    import('./queueItemExecution'),
    import('./queueRun'),
    import('../queue/queueStore'),
    import('../taskForm/advancedOptions/advancedOptionsState'),
  ]);
  return { ...execution, ...run, store, dialog };
}

/** The effect job writes its output, so the run verifies and completes the item. */
function effectBackend() {
  const backend = installFakeBackend();
  const writes: Handler = ({ request }) => {
    const r = request as Record<string, string>;
    backend.files.set(`${r.output_dir}/${r.output_filename}`, 2048);
    return 'Effect complete';
  };
  backend.table.run_effect = writes;
  const effectParams = () => backend.commandCalls('run_effect').map((args) => (args.request as Record<string, unknown>).effect_params);
  return { ...backend, effectParams };
}

const controller = () => ({ isProcessing: false, lifecycle: 'idle' as const });

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

describe('effect fields reach the request', () => {
  it.each(ITEM_EFFECT_TYPES)('%s as a single job', async (type) => {
    const backend = effectBackend();
    const { processQueueItemExecution } = await load();
    const { fields, params } = fieldsOf(type);
    const item = queueItem({ id: 'single', type, status: 'processing', outputFileName: 'single.mp4', dimensions: '64x48', ...fields });
    await processQueueItemExecution(item);
    expect(backend.effectParams()).toEqual([params]);
  });

  it.each(EFFECT_SCHEMA_TYPES)('%s as a pipeline step', async (type) => {
    const backend = effectBackend();
    const { startQueueRun, store } = await load();
    const { fields, params } = fieldsOf(type);
    const step: PipelineStep = { id: 'step-1', order: 0, type, status: 'pending', progress: 0, ...fields };
    const item = queueItem({ id: 'pipe', isPipeline: true, pipelineSteps: [step], outputFileName: 'pipe.mp4', dimensions: '64x48' });
    store.updateQueueState({ items: [item] });
    await startQueueRun(controller());
    expect(store.getQueueState().items[0]!.status).toBe('completed');
    expect(backend.effectParams()).toEqual([params]);
    // The SDR-to-HDR conversion runs as a colour-fix job whose engine names the HDR script.
    const request = backend.commandCalls('run_effect')[0]!.request as Record<string, unknown>;
    expect([request.effect_type, request.engine]).toEqual(type === 'hdr_convert' ? ['color_fix', 'hdr_convert'] : [type, type]);
  });

  it.each(ITEM_EFFECT_TYPES)('%s as a queue item saved by the advanced options', async (type) => {
    const backend = effectBackend();
    const { startQueueRun, store, dialog } = await load();
    const { fields, params } = fieldsOf(type);
    const state = { ...dialog.changeOperationType(dialog.initialAdvancedState('upscaling'), type, undefined), ...fields };
    const options = dialog.buildSavedOptions(state, { showEncodingTab: false });
    const item: QueueItem = { ...queueItem({ id: 'saved', outputFileName: 'saved.mp4', dimensions: '64x48' }), ...options };
    store.updateQueueState({ items: [item] });
    await startQueueRun(controller());
    expect(store.getQueueState().items[0]!.status).toBe('completed');
    expect(backend.effectParams()).toEqual([params]);
  });
});
