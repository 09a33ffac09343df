/**
 * Parameter schema of every built-in effect: which queue-item field carries a
 * parameter, under which key the back end expects it, its default, and how a
 * stored value is coerced. The fields come from the effect catalog.
 */

import { columnDefault, effectFieldsWithDefault, type EffectCatalogField } from '../../../shared/effectCatalog';

/** The effect types of the catalog, in catalog order. */
export const EFFECT_SCHEMA_TYPES = [
  'sharpening',
  'line_darken',
  'temporal_fix',
  'qtgmc',
  'hdr_convert',
  'color_fix',
  'chroma_key',
  'scene_detect',
  'warp_sharpen',
  'descale',
] as const;

export type EffectSchemaType = (typeof EFFECT_SCHEMA_TYPES)[number];

/** The SDR-to-HDR conversion runs only as a pipeline step, never as a queue item of its own. */
export type ItemEffectType = Exclude<EffectSchemaType, 'hdr_convert'>;

/** The built-in effects a queue item can run as, in schema order. */
export const ITEM_EFFECT_TYPES: readonly ItemEffectType[] = EFFECT_SCHEMA_TYPES.filter(
  (type): type is ItemEffectType => type !== 'hdr_convert',
);

/** Effect types the effect job runs: the built-in ones and installed plug-ins ("custom"). */
export const EFFECT_JOB_TYPES: readonly string[] = [...ITEM_EFFECT_TYPES, 'custom'];

/** Processing kinds that are not effects: model inference and the pass resize. */
export const INFERENCE_TYPES = ['interpolation', 'upscaling', 'pass_resize', 'restoration'] as const;

export function isItemEffectType(type: unknown): type is ItemEffectType {
  return typeof type === 'string' && (ITEM_EFFECT_TYPES as readonly string[]).includes(type);
}

/** Whether the type runs through the effect job. */
export function isEffectJobType(type: string | undefined): boolean {
  return type !== undefined && EFFECT_JOB_TYPES.includes(type);
}

export type SchemaValue = number | boolean | string;

export interface EffectFieldSchema {
  /** camelCase field on a queue item, pipeline step or dialog state. */
  queueKey: string;
  /** Key of the parameter in the request's `effect_params`. */
  effectKey: string;
  /** Its JSON type also decides how stored values are coerced. */
  defaultValue: SchemaValue;
  /** Further keys read on input. */
  aliases?: readonly string[];
  /** Replaces the coercion by the default's type. */
  normalize?: (value: unknown, defaultValue: SchemaValue) => SchemaValue;
}

/** The keyer is always the classic one, whatever was stored. */
export function normalizeKeyer(): SchemaValue {
  return 'classic';
}

/** 0 to 1; a value above 1 is read as a percentage. */
export function normalizeUnitFraction(value: unknown, defaultValue: SchemaValue): SchemaValue {
  const fallback = typeof defaultValue === 'number' ? defaultValue : 0.45;
  let number = toNumber(value);
  if (number === null) number = fallback;
  if (number > 1) number /= 100;
  return Math.min(1, Math.max(0, number));
}

/** Converts as a numeric text does; null when the result is not finite. */
function toNumber(value: unknown): number | null {
  let number: number;
  if (typeof value === 'number') number = value;
  else if (typeof value === 'boolean') number = value ? 1 : 0;
  else if (typeof value === 'string') number = Number(value.trim());
  else number = Number(value);
  return Number.isFinite(number) ? number : null;
}

/** A stored value coerced to the type of the default. */
export function coerceToDefaultType(value: unknown, defaultValue: SchemaValue): SchemaValue {
  if (typeof defaultValue === 'number') {
    if (typeof value === 'number') return Number.isFinite(value) ? value : defaultValue;
    return toNumber(value) ?? defaultValue;
  }
  if (typeof defaultValue === 'boolean') {
    if (typeof value === 'boolean') return value;
    if (typeof value === 'string') {
      const text = value.trim().toLowerCase();
      if (text === 'true' || text === '1') return true;
      if (text === 'false' || text === '0') return false;
      return defaultValue;
    }
    if (typeof value === 'number') return value !== 0;
    return defaultValue;
  }
  return String(value);
}

const field = (
  queueKey: string,
  effectKey: string,
  defaultValue: SchemaValue,
  extra: Pick<EffectFieldSchema, 'aliases' | 'normalize'> = {},
): EffectFieldSchema => {
  // Snake-case request keys are also read as input keys.
  const aliases = extra.aliases ?? (effectKey !== queueKey ? [effectKey] : undefined);
  return { queueKey, effectKey, defaultValue, ...(aliases ? { aliases } : {}), ...(extra.normalize ? { normalize: extra.normalize } : {}) };
};

const NORMALIZERS: Readonly<Record<NonNullable<EffectCatalogField['normalize']>, EffectFieldSchema['normalize']>> = {
  keyer: normalizeKeyer,
  unitFraction: normalizeUnitFraction,
};

const schemaField = (entry: EffectCatalogField): EffectFieldSchema =>
  field(entry.queueKey, entry.requestKey, columnDefault(entry, 'schema'), {
    ...(entry.aliases ? { aliases: entry.aliases } : {}),
    ...(entry.normalize ? { normalize: NORMALIZERS[entry.normalize] } : {}),
  });

/** The catalog's schema column: every field with a schema default, in catalog order. */
export const EFFECT_PARAM_SCHEMA: Readonly<Record<EffectSchemaType, readonly EffectFieldSchema[]>> = Object.fromEntries(
  EFFECT_SCHEMA_TYPES.map((type) => [type, effectFieldsWithDefault(type, 'schema').map(schemaField)]),
) as unknown as Record<EffectSchemaType, readonly EffectFieldSchema[]>;

/** The queue key of every effect field of the given types, in schema order. */
export function effectQueueKeys(types: readonly EffectSchemaType[] = EFFECT_SCHEMA_TYPES): string[] {
  return types.flatMap((type) => EFFECT_PARAM_SCHEMA[type].map((entry) => entry.queueKey));
}

/** Every effect field a queue item or pipeline step may carry. */
export const EFFECT_QUEUE_KEYS: readonly string[] = effectQueueKeys();

export function isEffectSchemaType(id: unknown): id is EffectSchemaType {
  return typeof id === 'string' && (EFFECT_SCHEMA_TYPES as readonly string[]).includes(id);
}

export function getEffectQueueDefaults(type: EffectSchemaType): Record<string, SchemaValue> {
  return Object.fromEntries(EFFECT_PARAM_SCHEMA[type].map((entry) => [entry.queueKey, entry.defaultValue]));
}

/** Every key that the named fields of the type consume: their queue keys, request keys and aliases. */
export function getEffectKnownKeysForQueueFields(type: EffectSchemaType, queueKeys: readonly string[]): Set<string> {
  const keys = new Set<string>();
  for (const entry of EFFECT_PARAM_SCHEMA[type]) {
    if (!queueKeys.includes(entry.queueKey)) continue;
    keys.add(entry.queueKey);
    keys.add(entry.effectKey);
    for (const alias of entry.aliases ?? []) keys.add(alias);
  }
  return keys;
}

export type SourceRecord = Readonly<Record<string, unknown>> | null | undefined;

/** One field's value: the first key found in the first source that holds one, else the default. */
export function readEffectField(entry: EffectFieldSchema, sources: readonly SourceRecord[]): SchemaValue {
  const keys = [entry.queueKey, entry.effectKey, ...(entry.aliases ?? [])];
  for (const source of sources) {
    if (!source || typeof source !== 'object') continue;
    for (const key of keys) {
      if (!Object.hasOwn(source, key)) continue;
      const value = source[key];
      if (value === undefined || value === null) continue;
      return entry.normalize ? entry.normalize(value, entry.defaultValue) : coerceToDefaultType(value, entry.defaultValue);
    }
  }
  return entry.defaultValue;
}

export function extractEffectQueueValues(type: EffectSchemaType, ...sources: SourceRecord[]): Record<string, SchemaValue> {
  return Object.fromEntries(EFFECT_PARAM_SCHEMA[type].map((entry) => [entry.queueKey, readEffectField(entry, sources)]));
}

export function extractEffectParams(type: EffectSchemaType, ...sources: SourceRecord[]): Record<string, SchemaValue> {
  return Object.fromEntries(EFFECT_PARAM_SCHEMA[type].map((entry) => [entry.effectKey, readEffectField(entry, sources)]));
}
