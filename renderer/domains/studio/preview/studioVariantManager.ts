/** Comparison variants carried in a plan. */

import type { CompiledStudioPlan, StudioVariant } from '../studioGraphTypes';

const randomSuffix = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0');

export function createStudioVariant(name: string): StudioVariant {
  return { id: `studio-variant-${Date.now()}-${randomSuffix()}`, name: name.trim() || 'Untitled Variant', effectOverrides: {} };
}

export function upsertStudioVariant(plan: CompiledStudioPlan, variant: StudioVariant): CompiledStudioPlan {
  const exists = plan.variants.some((entry) => entry.id === variant.id);
  return {
    ...plan,
    variants: exists ? plan.variants.map((entry) => (entry.id === variant.id ? variant : entry)) : [...plan.variants, variant],
  };
}

