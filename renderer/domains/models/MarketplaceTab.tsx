/** The marketplace tab: the registry's models with their install state, and the detail dialog of one model. */

import { Badge, Button, Card, Group, Loader, Modal, Progress, Stack, Table, Text, Tooltip } from '@mantine/core';
import { IconBox, IconEye, IconFrame, IconKeyframes, IconWand } from '@tabler/icons-react';
import { memo, useCallback } from 'react';
import type { MarketplaceModel, ModelCategory, ModelVariant } from './modelRegistry';
import { modelDownloadService, type ModelInstallState } from './modelDownloadService';
import { useModelInstallState } from './useModelInstallState';
import {
  CATEGORY_LABELS,
  formatSize,
  isModelDiscovered,
  isVariantDiscovered,
  recommendedVariant,
  statusText,
  type DiscoveredFiles,
} from './modelsPageRules';
import { useVisibleModelRows } from './useVisibleModelRows';
import './modelRows.css';

const CATEGORY_ICONS: Record<ModelCategory, typeof IconBox> = {
  upscaling: IconFrame,
  interpolation: IconKeyframes,
  restoration: IconWand,
  'scene-detection': IconEye,
};

export function CategoryIcon({ category, highlighted = false }: { category: ModelCategory; highlighted?: boolean }) {
  const Icon = CATEGORY_ICONS[category] ?? IconBox;
  return <Icon size={16} color={highlighted ? 'var(--mantine-color-violet-5)' : 'var(--mantine-color-dimmed)'} data-category={category} />;
}

/** A model's actions: cancel while it downloads, remove when installed here, download (or retry) otherwise. Cards also show the percentage and a failure. */
/** "Failed" with the reason the download gave, so the list says why without opening the model. */
function FailedStatus({ reason }: { reason: string | undefined }) {
  return (
    <Stack gap={0} maw={260}>
      <Text size="xs" c="red">
        Failed
      </Text>
      {reason && (
        <Text size="xs" c="dimmed" lineClamp={2} title={reason} data-testid="download-failure">
          {reason}
        </Text>
      )}
    </Stack>
  );
}

export function ModelActions({ model, state, found, card = false }: { model: MarketplaceModel; state: Readonly<ModelInstallState>; found: boolean; card?: boolean }) {
  const managed = state.status === 'installed' && state.installedVariants.size > 0;
  const detected = !managed && found;
  const stop = (event: React.MouseEvent) => event.stopPropagation();
  if (state.status === 'downloading' && state.activeDownload) {
    const active = state.activeDownload;
    const variant = model.variants.find((entry) => entry.id === active.variantId) ?? recommendedVariant(model);
    return (
      <Group gap="xs" wrap="nowrap" onClick={stop}>
        {card && <Text size="xs">{Math.round(active.progress)}%</Text>}
        <Progress value={active.progress} w={60} size="xs" />
        <Button size="xs" variant="default" onClick={() => void modelDownloadService.cancelDownload(model, variant)}>
          Cancel
        </Button>
      </Group>
    );
  }
  if (managed) {
    return (
      <Button size="xs" color="red" variant="light" onClick={(event) => (stop(event), void modelDownloadService.deleteAllVariants(model))}>
        Remove
      </Button>
    );
  }
  if (detected) return <Text size="xs">Local file</Text>;
  const download = (
    <Button size="xs" onClick={(event) => (stop(event), void modelDownloadService.downloadModel(model, recommendedVariant(model)))}>
      {state.status === 'error' ? 'Retry' : 'Download'}
    </Button>
  );
  if (!card || state.status !== 'error') return download;
  return (
    <Group gap="xs" wrap="nowrap">
      <FailedStatus reason={state.error ?? undefined} />
      {download}
    </Group>
  );
}

export function NoModelsFound() {
  return (
    <Card withBorder padding="lg">
      <Text fw={500} ta="center">
        No models found
      </Text>
      <Text size="sm" c="dimmed" ta="center">
        Try adjusting your search or filters
      </Text>
    </Card>
  );
}

/** A row's usual height before it is measured: one line of text with a small button. */
const ROW_HEIGHT_GUESS = 45;

interface ModelRowProps {
  model: MarketplaceModel;
  index: number;
  /** A file of the model was found on disk. */
  found: boolean;
  onOpen: (model: MarketplaceModel) => void;
  measure: (row: Element | null) => void;
}

/** One model's row; drawn again only when its own download state, or what was found of it, changes. */
const ModelRow = memo(function ModelRow({ model, index, found, onOpen, measure }: ModelRowProps) {
  const state = useModelInstallState(model.id);
  const managed = state.status === 'installed' && state.installedVariants.size > 0;
  const detected = !managed && found;
  // Plain cells with the table's own classes: a row costs a few elements, not a dozen components.
  return (
    <tr ref={measure} className={`${Table.classes.tr} tavro-model-row`} data-with-row-border data-hover data-index={index} data-testid={`marketplace-row-${model.id}`} onClick={() => onOpen(model)}>
      <td className={Table.classes.td}>
        <div className="tavro-model-name">
          <CategoryIcon category={model.category} />
          <span>{model.name}</span>
          {!model.compatible && (
            <Badge size="xs" color="orange">
              Manual
            </Badge>
          )}
        </div>
      </td>
      <td className={Table.classes.td}>{CATEGORY_LABELS[model.category]}</td>
      <td className={Table.classes.td}>{model.architecture.toUpperCase()}</td>
      <td className={Table.classes.td}>{model.scale > 1 ? `${model.scale}x` : '—'}</td>
      <td className={Table.classes.td}>{formatSize(recommendedVariant(model).sizeMb)}</td>
      <td className={Table.classes.td}>{model.variants.length}</td>
      <td className={Table.classes.td} data-testid="status">
        {state.status === 'downloading' && !managed && !detected ? (
          <Group gap={4}>
            <Loader size="xs" />
            <Text size="xs">{Math.round(state.activeDownload?.progress ?? 0)}%</Text>
          </Group>
        ) : state.status === 'error' && !managed && !detected ? (
          <FailedStatus reason={state.error ?? undefined} />
        ) : (
          statusText(state.status, managed, detected)
        )}
      </td>
      <td className={Table.classes.td}>
        <ModelActions model={model} state={state} found={found} />
      </td>
    </tr>
  );
});

/** The table of models: only the rows in view are drawn; the rows above and below are kept as space, so the page scrolls as if all were there. */
export const MarketplaceTable = memo(function MarketplaceTable({ models, discovered, onOpen }: { models: MarketplaceModel[]; discovered: DiscoveredFiles; onOpen: (model: MarketplaceModel) => void }) {
  // Kept while the models are: a new key function makes the list work out every row's place again.
  const rowKey = useCallback((index: number) => models[index]!.id, [models]);
  const { listRef, virtualizer, before, after } = useVisibleModelRows<HTMLTableSectionElement>(models.length, rowKey, ROW_HEIGHT_GUESS);
  if (models.length === 0) return <NoModelsFound />;
  return (
    <Table highlightOnHover data-testid="marketplace-table">
      <Table.Thead>
        <Table.Tr>
          {['Model', 'Category', 'Architecture', 'Scale', 'Size', 'Variants', 'Status', ''].map((title) => (
            <Table.Th key={title}>{title}</Table.Th>
          ))}
        </Table.Tr>
      </Table.Thead>
      <Table.Tbody ref={listRef}>
        {before > 0 && <tr aria-hidden style={{ height: before }} />}
        {virtualizer.getVirtualItems().map((row) => (
          <ModelRow
            key={row.key}
            model={models[row.index]!}
            index={row.index}
            found={isModelDiscovered(models[row.index]!, discovered)}
            onOpen={onOpen}
            measure={virtualizer.measureElement}
          />
        ))}
        {after > 0 && <tr aria-hidden style={{ height: after }} />}
      </Table.Tbody>
    </Table>
  );
});

function VariantRow({ model, variant, state, discovered }: { model: MarketplaceModel; variant: ModelVariant; state: Readonly<ModelInstallState>; discovered: DiscoveredFiles }) {
  const managed = state.installedVariants.has(variant.id);
  const found = isVariantDiscovered(model, variant, discovered);
  const downloading = state.status === 'downloading' && state.activeDownload?.variantId === variant.id;
  return (
    <Card withBorder padding="xs" data-testid={`variant-${variant.id}`}>
      <Group justify="space-between" wrap="nowrap">
        <Stack gap={2}>
          <Group gap={4}>
            <Text size="sm" fw={500}>
              {variant.label}
            </Text>
            {variant.recommended && <Badge size="xs">Recommended</Badge>}
            {variant.fp16 && <Badge size="xs" variant="outline">FP16</Badge>}
            {(managed || found) && (
              <Badge size="xs" color="green">
                Installed
              </Badge>
            )}
          </Group>
          <Text size="xs" c="dimmed">
            {variant.format.toUpperCase()} · {formatSize(variant.sizeMb)} · {variant.filename}
          </Text>
        </Stack>
        {downloading ? (
          <Group gap={4}>
            <Loader size="xs" />
            <Text size="xs">{Math.round(state.activeDownload?.progress ?? 0)}%</Text>
          </Group>
        ) : !managed && !found ? (
          <Button size="xs" onClick={() => void modelDownloadService.downloadModel(model, variant)}>
            Download
          </Button>
        ) : (
          <Tooltip label={managed ? 'Remove this variant' : 'This file is managed outside Marketplace'}>
            <Button size="xs" color="red" variant="light" disabled={!managed} onClick={() => void modelDownloadService.deleteVariant(model, variant)}>
              Remove
            </Button>
          </Tooltip>
        )}
      </Group>
    </Card>
  );
}

export const ModelDetailDialog = memo(function ModelDetailDialog({ model, discovered, onClose }: { model: MarketplaceModel | null; discovered: DiscoveredFiles; onClose: () => void }) {
  const state = useModelInstallState(model?.id);
  return (
    <Modal opened={model !== null} onClose={onClose} title={model?.name ?? ''} size="lg" centered>
      {model && (
        <Stack gap="sm">
          <Text size="sm">{model.description}</Text>
          <Group gap={4}>
            <Badge>{CATEGORY_LABELS[model.category]}</Badge>
            <Badge variant="outline">{model.architecture.toUpperCase()}</Badge>
            {model.scale > 1 && <Badge variant="outline">{model.scale}x</Badge>}
            <Badge color={model.compatible ? 'green' : 'orange'}>{model.compatible ? 'Compatible' : 'Requires manual setup'}</Badge>
          </Group>
          <Group gap={4}>
            {model.tags.map((tag) => (
              <Badge key={tag} size="xs" variant="dot">
                {tag}
              </Badge>
            ))}
          </Group>
          <Text fw={600}>Download Variants</Text>
          {model.variants.map((variant) => (
            <VariantRow key={variant.id} model={model} variant={variant} state={state} discovered={discovered} />
          ))}
          {state.status === 'error' && (
            <Text size="sm" c="red">
              {state.error}
            </Text>
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              Close
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
});
