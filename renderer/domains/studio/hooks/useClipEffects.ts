/** Adding effects to clips: the inspector's quick add (the first built-in effect) and the picker's choice for the selected clip. */

import type { PluginInfo } from '../../processing/taskForm/sources/plugins';
import type { TavroEffectDefinition, TavroEffectEngine } from '../../processing/effects/pipelineEffectCatalog';
import { BUILTIN_TAVRO_EFFECT_DEFINITIONS } from '../../processing/effects/pipelineEffectCatalog';
import { createEffect, createPluginClipEffect } from '../EffectConfigurator';
import type { EditorActions } from '../store/editorActions';
import { getEditorStore } from '../store/editorStore';

export function useClipEffects(actions: EditorActions, plugins: readonly PluginInfo[], bumpHistory: () => void) {
  const addQuickEffect = (clipId: string) => {
    const definition = BUILTIN_TAVRO_EFFECT_DEFINITIONS[0];
    const engine = definition?.engines[0];
    if (!definition || !engine) return;
    actions.addEffect(clipId, createEffect(definition.type, engine.key, engine.defaultModel ?? engine.models?.[0] ?? ''));
    bumpHistory();
  };

  const applyEffect = (definition: TavroEffectDefinition, engine: TavroEffectEngine) => {
    const clipId = getEditorStore().project?.selection.clipIds[0];
    if (!clipId) return;
    const plugin = definition.pluginId ? plugins.find((entry) => entry.manifest.id === definition.pluginId) : undefined;
    const effect = plugin
      ? createPluginClipEffect(plugin.manifest)
      : createEffect(definition.type, engine.key, engine.defaultModel ?? engine.models?.[0] ?? engine.key);
    actions.addEffect(clipId, effect);
    bumpHistory();
  };

  return { addQuickEffect, applyEffect };
}
