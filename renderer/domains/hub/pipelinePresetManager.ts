/**
 * The user's pipeline presets, kept in web storage under
 * "tavro-pipeline-presets" as one JSON array. Every read goes to storage
 * afresh; the only thing held in memory is a count of writes to follow.
 */

import { createStore } from '../../utils/createStore';
import { pluginManager } from '../plugins/pluginManager';
import { modelDownloadService } from '../models/modelDownloadService';
import { MARKETPLACE_MODELS } from '../models/modelRegistry';
import type { HubDependencyCheckResult } from './hubTypes';
import { defaultPresetEncoderSettings, type PipelinePreset, type PipelinePresetInput } from './pipelinePreset';

export const PIPELINE_PRESETS_KEY = 'tavro-pipeline-presets';
export const INVALID_PRESET_JSON_TEXT = 'Invalid preset JSON';
export const PRESET_FIELDS_REQUIRED_TEXT = 'Preset must include id, name, and steps';
export const PRESET_NOT_FOUND_PREFIX = 'Pipeline preset not found: ';

const isAbsent = (value: unknown) => value === undefined || value === null;
const listOrEmpty = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

function readStored(): Record<string, unknown>[] {
  try {
    const text = window.localStorage.getItem(PIPELINE_PRESETS_KEY);
    if (text === null) return [];
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((entry) => entry && typeof entry === 'object') : [];
  } catch {
    return [];
  }
}

class PipelinePresetManager {
  /** Counts the writes: it changes on every write, whatever it wrote. */
  readonly writes = createStore<{ revision: number }>({ revision: 0 });

  /** All presets, the most recently updated first; equal times keep their stored order. */
  getAll(): PipelinePreset[] {
    const now = Date.now();
    const presets = readStored().map((record) => ({
      ...record,
      createdAt: typeof record.createdAt === 'number' ? record.createdAt : now,
      updatedAt: typeof record.updatedAt === 'number' ? record.updatedAt : now,
    })) as PipelinePreset[];
    return presets
      .map((preset, index) => ({ preset, index }))
      .sort((a, b) => b.preset.updatedAt - a.preset.updatedAt || a.index - b.index)
      .map(({ preset }) => preset);
  }

  getById(id: string): PipelinePreset | undefined {
    return this.getAll().find((preset) => preset.id === id);
  }

  /** Stores the preset, replacing one of the same id; the first save's time stays its `createdAt`. */
  save(input: PipelinePresetInput): PipelinePreset {
    const existing = this.getById(input.id);
    const now = Date.now();
    const { createdAt: _created, updatedAt: _updated, ...rest } = input as PipelinePresetInput & Partial<PipelinePreset>;
    const stored: PipelinePreset = { ...rest, createdAt: existing?.createdAt ?? now, updatedAt: now };
    this.write([...this.getAll().filter((preset) => preset.id !== input.id), stored]);
    return stored;
  }

  remove(id: string): void {
    this.write(this.getAll().filter((preset) => preset.id !== id));
  }

  /** Checks and stores a preset document; members the store does not keep are dropped. */
  importFromJson(text: string): PipelinePreset {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object') throw new Error(INVALID_PRESET_JSON_TEXT);
    const doc = value as Record<string, unknown>;
    const present = (member: unknown) => !isAbsent(member) && member !== '';
    if (!present(doc.id) || !present(doc.name) || !Array.isArray(doc.steps)) throw new Error(PRESET_FIELDS_REQUIRED_TEXT);
    const input: PipelinePresetInput = {
      id: doc.id as string,
      name: doc.name as string,
      description: (isAbsent(doc.description) ? '' : doc.description) as string,
      author: (isAbsent(doc.author) ? 'Unknown' : doc.author) as string,
      version: (isAbsent(doc.version) ? '1.0.0' : doc.version) as string,
      tags: listOrEmpty<string>(doc.tags),
      category: (isAbsent(doc.category) ? 'custom' : doc.category) as string,
      steps: doc.steps as PipelinePreset['steps'],
      encoderSettings: (isAbsent(doc.encoderSettings) ? defaultPresetEncoderSettings() : doc.encoderSettings) as PipelinePreset['encoderSettings'],
      requiredPlugins: listOrEmpty<string>(doc.requiredPlugins),
      requiredModels: listOrEmpty<string>(doc.requiredModels),
      hardwareRequirements: doc.hardwareRequirements,
    };
    return this.save(input);
  }

  exportToJson(id: string): string {
    const preset = this.getById(id);
    if (!preset) throw new Error(`${PRESET_NOT_FOUND_PREFIX}${id}`);
    return JSON.stringify(preset, null, 2);
  }

  /** Which of the preset's plug-ins and model files this machine lacks, judged from the front end's own lists. */
  async checkDependencies(preset: Pick<PipelinePreset, 'requiredPlugins' | 'requiredModels'>): Promise<HubDependencyCheckResult> {
    await pluginManager.init();
    await modelDownloadService.init();
    const installedIds = new Set(pluginManager.getPlugins().map((plugin) => plugin.manifest.id));
    const installedFiles = new Set<string>();
    for (const model of MARKETPLACE_MODELS) {
      const installed = modelDownloadService.getState(model.id).installedVariants;
      for (const variant of model.variants) if (installed.has(variant.id)) installedFiles.add(variant.filename);
    }
    return {
      missingPlugins: listOrEmpty<string>(preset.requiredPlugins).filter((id) => !installedIds.has(id)),
      missingModels: listOrEmpty<string>(preset.requiredModels).filter((name) => !installedFiles.has(name)),
    };
  }

  private write(presets: PipelinePreset[]): void {
    window.localStorage.setItem(PIPELINE_PRESETS_KEY, JSON.stringify(presets));
    this.writes.update({ revision: this.writes.get().revision + 1 });
  }
}

export type { PipelinePresetManager };
export const pipelinePresetManager = new PipelinePresetManager();
export default pipelinePresetManager;
