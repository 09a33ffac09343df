/**
 * The effect catalog: every built-in effect's parameters with their queue-item key, the key of the
 * effect request, the key of a studio step's effect payload, their kind, range and label, and the
 * default each table of the application uses. The document is the back end's own
 * (src/shared/effect_catalog.json), compiled into both; the schema, the studio settings, the node
 * editor, the studio compiler, the export and the graph executor read their fields from here.
 *
 * Default columns:
 * - `schema`: the effect parameter schema (queue items, pipeline steps, effect requests);
 * - `studio`: the studio inspector's settings of a new clip effect;
 * - `compiler`: what the studio compiler (and the Trim-mode export) fills in for a missing setting;
 * - `node`: what a node of the node editor shows before the user changes it.
 * A field without a column's default is not part of that table.
 */

import document from '../../src/shared/effect_catalog.json';

export type EffectFieldKind = 'number' | 'integer' | 'boolean' | 'text';
export type EffectFieldValue = number | boolean | string;
export type EffectDefaultColumn = 'schema' | 'studio' | 'compiler' | 'node';

export interface EffectRange {
  min: number;
  max: number;
  step: number;
}

export interface EffectNodeControl {
  kind: 'number' | 'percent' | 'slider' | 'select' | 'switch';
  /** Replaces the field's label on the node. */
  label?: string;
  /** Replaces the field's range on the node (percent controls count 0 to 100). */
  range?: EffectRange;
  /** "values": the options are labelled with their values. */
  optionLabels?: 'values';
  /** Shown only while the config's key (or its default) holds the value. */
  shownWhen?: { key: string; equals: EffectFieldValue };
  /** Constant values written beside the setting with every change. */
  alsoWrites?: Record<string, EffectFieldValue>;
}

export interface EffectCatalogField {
  /** camelCase field of a queue item, pipeline step or dialog state. */
  queueKey: string;
  /** Key of the parameter in an effect request's `effect_params` (and of a node's config). */
  requestKey: string;
  /** Key in a studio step's effect payload; a field without one is no studio step field. */
  stepKey?: string;
  type: EffectFieldKind;
  label: string;
  range?: EffectRange;
  /** Name of an option list of the effect controls. */
  options?: string;
  /** Further keys read on input. */
  aliases?: string[];
  /** A normaliser that replaces the coercion by the default's type. */
  normalize?: 'keyer' | 'unitFraction';
  defaults: Partial<Record<EffectDefaultColumn, EffectFieldValue>>;
  node?: EffectNodeControl;
}

export interface EffectCatalogEntry {
  type: string;
  /** Whether a node-editor step of the type carries its schema fields. */
  nodeStep: boolean;
  fields: EffectCatalogField[];
}

export interface EffectCatalog {
  /** The effect types whose step fields a studio step record holds, in record order. */
  studioStepOrder: string[];
  effects: EffectCatalogEntry[];
}

export const EFFECT_CATALOG = document as EffectCatalog;

export function effectCatalogEntry(type: string): EffectCatalogEntry | undefined {
  return EFFECT_CATALOG.effects.find((entry) => entry.type === type);
}

/** The fields of the type that belong to the column's table, in catalog order. */
export function effectFieldsWithDefault(type: string, column: EffectDefaultColumn): EffectCatalogField[] {
  return (effectCatalogEntry(type)?.fields ?? []).filter((field) => Object.hasOwn(field.defaults, column));
}

/** The column's default of a field that belongs to its table. */
export function columnDefault(field: EffectCatalogField, column: EffectDefaultColumn): EffectFieldValue {
  return field.defaults[column]!;
}

/** The fields a studio step record holds, in record order. */
export function studioStepFields(types: readonly string[] = EFFECT_CATALOG.studioStepOrder): EffectCatalogField[] {
  return types.flatMap((type) => (effectCatalogEntry(type)?.fields ?? []).filter((field) => field.stepKey !== undefined));
}
