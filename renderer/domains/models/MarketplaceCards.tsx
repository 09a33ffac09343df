/** The marketplace's card view: one card per model with its facts and actions; a click on the card opens its details. */

import { Badge, Card, Group, SimpleGrid, Stack, Text, useMantineTheme } from '@mantine/core';
import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import type { MarketplaceModel } from './modelRegistry';
import { CategoryIcon, ModelActions, NoModelsFound } from './MarketplaceTab';
import { useModelInstallState } from './useModelInstallState';
import { formatSize, isModelDiscovered, recommendedVariant, type DiscoveredFiles } from './modelsPageRules';
import { useVisibleModelRows } from './useVisibleModelRows';

/** One model's card; drawn again only when its own download state, or what was found of it, changes. */
const ModelCard = memo(function ModelCard({ model, found, onOpen }: { model: MarketplaceModel; found: boolean; onOpen: (model: MarketplaceModel) => void }) {
  const state = useModelInstallState(model.id);
  const managed = state.status === 'installed' && state.installedVariants.size > 0;
  const installed = managed || found;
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
          <ModelActions model={model} state={state} found={found} card />
        </Group>
      </Stack>
    </Card>
  );
});

/** A card row's usual height before it is measured: three lines of text with a small button. */
const CARD_ROW_HEIGHT_GUESS = 108;
/** The space between cards, across and down. */
const CARD_GAP_PX = 16;

/** How many cards stand side by side: one, two from the medium breakpoint, three from the extra-large one. */
function useColumns(): number {
  const { breakpoints } = useMantineTheme();
  const queries = useMemo(() => [`(min-width: ${breakpoints.xl})`, `(min-width: ${breakpoints.md})`], [breakpoints.md, breakpoints.xl]);
  const read = () => (window.matchMedia(queries[0]!).matches ? 3 : window.matchMedia(queries[1]!).matches ? 2 : 1);
  const [columns, setColumns] = useState(read);
  useEffect(() => {
    const lists = queries.map((query) => window.matchMedia(query));
    const update = () => setColumns(read());
    update();
    for (const list of lists) list.addEventListener('change', update);
    return () => lists.forEach((list) => list.removeEventListener('change', update));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [queries]);
  return columns;
}

/** The cards in rows of the view's width: only the rows in view are drawn, the rows above and below are kept as space. */
export const MarketplaceCards = memo(function MarketplaceCards({ models, discovered, onOpen }: { models: MarketplaceModel[]; discovered: DiscoveredFiles; onOpen: (model: MarketplaceModel) => void }) {
  const columns = useColumns();
  const rowCount = Math.ceil(models.length / columns);
  const rowKey = useCallback((index: number) => `${columns}:${models[index * columns]!.id}`, [columns, models]);
  const { listRef, virtualizer, before, after } = useVisibleModelRows<HTMLDivElement>(rowCount, rowKey, CARD_ROW_HEIGHT_GUESS, CARD_GAP_PX);
  if (models.length === 0) return <NoModelsFound />;
  return (
    <div ref={listRef} data-testid="marketplace-cards" style={{ display: 'flex', flexDirection: 'column', gap: CARD_GAP_PX, paddingTop: before, paddingBottom: after }}>
      {virtualizer.getVirtualItems().map((row) => (
        <SimpleGrid key={row.key} ref={virtualizer.measureElement} data-index={row.index} cols={columns} spacing={CARD_GAP_PX}>
          {models.slice(row.index * columns, row.index * columns + columns).map((model) => (
            <ModelCard key={model.id} model={model} found={isModelDiscovered(model, discovered)} onOpen={onOpen} />
          ))}
        </SimpleGrid>
      ))}
    </div>
  );
});
