/** The `effect_params` record of an effect request for a queue item or step. */

import { extractEffectParams, isEffectSchemaType } from './effectParamSchema';

type ItemLike = Readonly<Record<string, unknown>> & { customPluginParams?: unknown; engine?: unknown };

/** A colour-fix job whose engine label names the HDR conversion carries the HDR fields. */
function schemaTypeOf(effectType: string, item?: ItemLike | null): string {
  const engine = typeof item?.engine === 'string' ? item.engine : '';
  return effectType === 'color_fix' && engine.startsWith('hdr_convert') ? 'hdr_convert' : effectType;
}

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
  const schemaType = schemaTypeOf(effectType, item);
  if (!isEffectSchemaType(schemaType)) return {};
  return extractEffectParams(schemaType, item ?? undefined, pluginParams);
}
