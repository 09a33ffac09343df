/** The effects catalogue grouped by category; choosing an entry applies it to the selected clip. */

import { Accordion, Stack, Text, UnstyledButton } from '@mantine/core';
import { memo, useMemo } from 'react';
import { sameValueProps } from './memoProps';
import {
  mergeStudioEffectCatalog,
  studioCategoriesForCatalog,
  type TavroEffectDefinition,
  type TavroEffectEngine,
} from '../../processing/effects/pipelineEffectCatalog';
import { offeredAlgorithms } from '../../processing/taskForm/sources/offeredEngines';
import type { PluginInfo } from '../../processing/taskForm/sources/plugins';
import { useRuntimeDependencyState } from '../../processing/taskForm/sources/runtimeDependencies';
import { formatTokenLabel } from '../../models/displayNames';

export interface EffectsPickerProps {
  hasSelection: boolean;
  plugins: readonly PluginInfo[];
  onChoose(definition: TavroEffectDefinition, engine: TavroEffectEngine): void;
}

const AI_TYPES = ['interpolation', 'upscaling', 'restoration'] as const;

export function useEffectCatalog(plugins: readonly PluginInfo[]): TavroEffectDefinition[] {
  const { installedPackageIds } = useRuntimeDependencyState();
  return useMemo(() => {
    return mergeStudioEffectCatalog(plugins)
      .map((definition) => {
        if (!(AI_TYPES as readonly string[]).includes(definition.type) || definition.pluginId) return definition;
        const offered = new Set(offeredAlgorithms(definition.type as (typeof AI_TYPES)[number], { cloud: false, installed: installedPackageIds }).map((option) => option.value));
        return { ...definition, engines: definition.engines.filter((engine) => offered.has(engine.key)) };
      })
      .filter((definition) => definition.engines.length > 0);
  }, [plugins, installedPackageIds]);
}

function EffectsPickerView({ hasSelection, plugins, onChoose }: EffectsPickerProps) {
  const catalog = useEffectCatalog(plugins);
  const categories = studioCategoriesForCatalog(catalog);
  return (
    <Stack gap={4} p="xs" data-testid="effects-picker">
      <Text fw={600} size="sm">
        Tavro Effects
      </Text>
      {!hasSelection && (
        <Text size="xs" c="dimmed">
          Select a clip to apply effects
        </Text>
      )}
      <Accordion multiple defaultValue={['Motion']} variant="contained">
        {categories.map((category) => {
          const entries = catalog.filter((definition) => definition.category === category).flatMap((definition) => definition.engines.map((engine) => ({ definition, engine })));
          return (
            <Accordion.Item key={category} value={category}>
              <Accordion.Control>
                <Text size="xs">
                  {category} <Text span c="dimmed" size="xs">{entries.length} items</Text>
                </Text>
              </Accordion.Control>
              <Accordion.Panel>
                <Stack gap={2}>
                  {entries.map(({ definition, engine }) => (
                    <UnstyledButton
                      key={`${definition.type}-${definition.pluginId ?? ''}-${engine.key}`}
                      disabled={!hasSelection}
                      data-testid="effect-entry"
                      data-effect-type={definition.type}
                      onClick={() => onChoose(definition, engine)}
                      style={{ opacity: hasSelection ? 1 : 0.5, cursor: hasSelection ? 'pointer' : 'not-allowed', padding: 4, borderRadius: 4 }}
                    >
                      <Text size="xs" fw={600}>
                        {engine.label}
                      </Text>
                      <Text size="10px" c="dimmed">
                        {definition.pluginId
                          ? ['Plugin', definition.description].filter(Boolean).join(' ')
                          : [
                              engine.defaultModel ? formatTokenLabel(engine.defaultModel) : '',
                              engine.models ? `${engine.models.length} models` : '',
                              engine.scales ? engine.scales.map((scale) => `${scale}x`).join(', ') : '',
                            ]
                              .filter(Boolean)
                              .join(' · ')}
                      </Text>
                    </UnstyledButton>
                  ))}
                </Stack>
              </Accordion.Panel>
            </Accordion.Item>
          );
        })}
      </Accordion>
    </Stack>
  );
}

export const EffectsPicker = memo(EffectsPickerView, sameValueProps);
