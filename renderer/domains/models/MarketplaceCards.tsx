/** The marketplace's card view: one card per model with its facts and actions; a click on the card opens its details. */

import { Badge, Card, Group, SimpleGrid, Stack, Text } from '@mantine/core';
import type { MarketplaceModel } from './modelRegistry';
import { modelDownloadService } from './modelDownloadService';
import { CategoryIcon, ModelActions, NoModelsFound } from './MarketplaceTab';
import { formatSize, isModelDiscovered, recommendedVariant, type DiscoveredFiles } from './modelsPageRules';

function ModelCard({ model, discovered, onOpen }: { model: MarketplaceModel; discovered: DiscoveredFiles; onOpen: (model: MarketplaceModel) => void }) {
  const state = modelDownloadService.getState(model.id);
  const managed = state.status === 'installed' && state.installedVariants.size > 0;
  const installed = managed || isModelDiscovered(model, discovered);
  const variants = model.variants.length;
  return (
    <Card withBorder padding="sm" data-testid={`marketplace-card-${model.id}`} onClick={() => onOpen(model)} style={{ cursor: 'pointer' }}>
      <Stack gap={6}>
        <Group gap="xs" wrap="nowrap">
          <CategoryIcon category={model.category} highlighted={model.compatible} />
          <Text size="sm" fw={600} truncate style={{ flex: 1, minWidth: 0 }}>
            {model.name}
          </Text>
          {model.scale > 1 && (
            <Badge size="xs" variant="outline">
              {model.scale}x
            </Badge>
          )}
          {!model.compatible && (
            <Badge size="xs" color="orange">
              Manual setup
            </Badge>
          )}
          {installed && (
            <Badge size="xs" color="green">
              {managed ? 'Installed' : 'Detected'}
            </Badge>
          )}
        </Group>
        <Text size="xs" c="dimmed" truncate>
          {model.description}
        </Text>
        <Group gap="xs" justify="space-between" wrap="nowrap">
          <Text size="xs" c="dimmed">
            {model.architecture.toUpperCase()} · {formatSize(recommendedVariant(model).sizeMb)} · {variants} {variants === 1 ? 'variant' : 'variants'}
          </Text>
          <ModelActions model={model} discovered={discovered} card />
        </Group>
      </Stack>
    </Card>
  );
}

export function MarketplaceCards({ models, discovered, onOpen }: { models: MarketplaceModel[]; discovered: DiscoveredFiles; onOpen: (model: MarketplaceModel) => void }) {
  if (models.length === 0) return <NoModelsFound />;
  return (
    <SimpleGrid cols={{ base: 1, md: 2, xl: 3 }} data-testid="marketplace-cards">
      {models.map((model) => (
        <ModelCard key={model.id} model={model} discovered={discovered} onOpen={onOpen} />
      ))}
    </SimpleGrid>
  );
}
