/** A saved multi-step processing pipeline with the plug-ins and model files it needs. */

import type { EncoderSettings, PipelineStep } from '../processing/queue/types';

export interface PipelinePreset {
  id: string;
  name: string;
  description: string;
  author: string;
  version: string;
  tags: string[];
  category: string;
  steps: PipelineStep[];
  encoderSettings: EncoderSettings;
  requiredPlugins: string[];
  /** Ids of engine plug-ins the steps need. */
  requiredEngines?: string[];
  /** Ids of effect plug-ins the steps need. */
  requiredEffects?: string[];
  /** Model file names the steps need. */
  requiredModels: string[];
  /** Carried unchanged. */
  hardwareRequirements?: unknown;
  /** Milliseconds since the Unix epoch of the first save. */
  createdAt: number;
  /** Milliseconds since the Unix epoch of the last save. */
  updatedAt: number;
}

/** A preset as `save` takes it: the store sets the timestamps. */
export type PipelinePresetInput = Omit<PipelinePreset, 'createdAt' | 'updatedAt'>;

/** Encoder settings of a preset imported without any. */
export function defaultPresetEncoderSettings(): EncoderSettings {
  return { codec: 'x264', container: 'mp4', audioMode: 'copy' };
}
