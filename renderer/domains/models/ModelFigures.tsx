/** The Models page's figures: models installed, available and compatible, and the disk space models take. */

import { Card, SimpleGrid, Text } from '@mantine/core';
import { memo, useMemo } from 'react';
import { useStore } from '../../utils/useStore';
import { modelDownloadService } from './modelDownloadService';
import { modelFileDiscoveryState } from './modelFileDiscoveryService';
import { MARKETPLACE_MODELS } from './modelRegistry';
import { formatSize, isModelDiscovered, sizeTextToMb } from './modelsPageRules';
import type { CustomModelInfo } from '../../types/customModels';

const COMPATIBLE = MARKETPLACE_MODELS.filter((model) => model.compatible).length;

function Figure({ label, value }: { label: string; value: string | number }) {
  return (
    <Card withBorder padding="sm" data-testid={`figure-${label}`}>
      <Text size="xs" c="dimmed">
        {label}
      </Text>
      <Text fw={700}>{value}</Text>
    </Card>
  );
}

export const ModelFigures = memo(function ModelFigures({ customModels }: { customModels: readonly CustomModelInfo[] }) {
  const discovered = useStore(modelFileDiscoveryState, (state) => state.filesByEngine);
  const states = useStore(modelDownloadService.state, (state) => state.states);
  const installed = useMemo(
    () => MARKETPLACE_MODELS.filter((model) => states[model.id]?.status === 'installed' || isModelDiscovered(model, discovered)).length,
    [states, discovered],
  );
  let diskMb = customModels.reduce((sum, model) => sum + sizeTextToMb(model.size), 0);
  for (const model of MARKETPLACE_MODELS) {
    const variants = states[model.id]?.installedVariants;
    if (variants) for (const variant of model.variants) if (variants.has(variant.id)) diskMb += variant.sizeMb;
  }
  return (
    <SimpleGrid cols={4}>
      <Figure label="Installed" value={installed} />
      <Figure label="Available" value={MARKETPLACE_MODELS.length} />
      <Figure label="Compatible" value={COMPATIBLE} />
      <Figure label="Disk Usage" value={formatSize(diskMb)} />
    </SimpleGrid>
  );
});
