/** The model tab's choice of operation: an AI operation, a built-in effect or an installed plug-in. */

import { Accordion, Group, Stack } from '@mantine/core';
import { OptionCard } from '../../controls/OptionCard';
import { isBuiltinEffectType, MODEL_TAB_BUILTIN_EFFECT_OPTIONS } from '../../effects/pipelineEffectCatalog';
import { isAiOperation } from '../../../models/modelCatalog';
import type { PluginInfo } from '../sources/plugins';

export const AI_OPTIONS = [
  { value: 'interpolation', label: 'Interpolation', description: 'Frame interpolation' },
  { value: 'upscaling', label: 'Upscaling', description: 'Video super-resolution' },
  { value: 'restoration', label: 'Restoration', description: 'Denoise, deblock, deband' },
];

export interface OperationPickerProps {
  type: string;
  plugins: readonly PluginInfo[];
  selectedPluginId: string | null;
  onOperationTypeChange: (type: string) => void;
  onPluginChoose: (plugin: PluginInfo) => void;
}

export function OperationPicker({ type, plugins, selectedPluginId, onOperationTypeChange, onPluginChoose }: OperationPickerProps) {
  const aiLabel = AI_OPTIONS.find((option) => option.value === type)?.label;
  const effectLabel = MODEL_TAB_BUILTIN_EFFECT_OPTIONS.find((option) => option.value === type)?.label;
  const selectedPlugin = type === 'custom' && selectedPluginId ? plugins.find((plugin) => plugin.manifest.id === selectedPluginId) : undefined;
  const openGroup = isAiOperation(type) ? 'ai' : isBuiltinEffectType(type) ? 'effects' : type === 'custom' ? 'plugins' : null;
  return (
    <Accordion defaultValue={openGroup} variant="separated">
      <Accordion.Item value="ai">
        <Accordion.Control>{`AI Inference${aiLabel ? ` — ${aiLabel}` : ''}`}</Accordion.Control>
        <Accordion.Panel>
          <Group grow>
            {AI_OPTIONS.map((option) => (
              <OptionCard key={option.value} {...option} selected={type === option.value} onClick={() => onOperationTypeChange(option.value)} />
            ))}
          </Group>
        </Accordion.Panel>
      </Accordion.Item>
      <Accordion.Item value="effects">
        <Accordion.Control>{`Effects${effectLabel ? ` — ${effectLabel}` : ''}`}</Accordion.Control>
        <Accordion.Panel>
          <Group grow wrap="wrap">
            {MODEL_TAB_BUILTIN_EFFECT_OPTIONS.map((option) => (
              <OptionCard key={option.value} {...option} selected={type === option.value} onClick={() => onOperationTypeChange(option.value)} />
            ))}
          </Group>
        </Accordion.Panel>
      </Accordion.Item>
      {plugins.length > 0 && (
        <Accordion.Item value="plugins">
          <Accordion.Control>{`Manifest plugins${selectedPlugin ? ` — ${selectedPlugin.manifest.name || selectedPlugin.manifest.id}` : ''}`}</Accordion.Control>
          <Accordion.Panel>
            <Stack gap="xs">
              {plugins.map((plugin) => (
                <OptionCard
                  key={plugin.manifest.id}
                  label={plugin.manifest.name || plugin.manifest.id}
                  description={plugin.manifest.description}
                  selected={type === 'custom' && selectedPluginId === plugin.manifest.id}
                  onClick={() => onPluginChoose(plugin)}
                />
              ))}
            </Stack>
          </Accordion.Panel>
        </Accordion.Item>
      )}
    </Accordion>
  );
}
