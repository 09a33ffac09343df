/** The `effect_params` record of an effect request for a queue item or step. */

import { extractEffectParams, isEffectSchemaType } from './effectParamSchema';

type ItemLike = Readonly<Record<string, unknown>> & { customPluginParams?: unknown };

const asRecord = (value: unknown): Record<string, unknown> | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;

/**
 * Plug-in parameters pass through untouched for "custom"; a built-in effect
 * gets every field of its schema, read from the item first and from its
 * plug-in parameters second; any other type gets an empty record.
 */
export function buildEffectParams(effectType: string, item?: ItemLike | null): Record<string, unknown> {
  const pluginParams = asRecord(item?.customPluginParams);
  if (effectType === 'custom') return { ...(pluginParams ?? {}) };
  if (!isEffectSchemaType(effectType)) return {};
  return extractEffectParams(effectType, item ?? undefined, pluginParams);
}
