/** The Models page: the marketplace's models to download and remove, and the user's custom models. */

import { ActionIcon, Button, Card, Group, SegmentedControl, SimpleGrid, Stack, Switch, Text, TextInput, Title, Tooltip } from '@mantine/core';
import { IconLayoutGrid, IconTable } from '@tabler/icons-react';
import { useEffect, useMemo, useState } from 'react';
import { initModelFileDiscovery, modelFileDiscoveryState } from '../../domains/models/modelFileDiscoveryService';
import { MARKETPLACE_MODELS, type MarketplaceModel } from '../../domains/models/modelRegistry';
import { modelDownloadService } from '../../domains/models/modelDownloadService';
import { useStore } from '../../utils/useStore';
import { useCustomModelsManager } from '../../domains/models/useCustomModelsManager';
import { CustomModelsTab } from '../../domains/models/CustomModelsTab';
import { MarketplaceCards } from '../../domains/models/MarketplaceCards';
import { MarketplaceTable, ModelDetailDialog } from '../../domains/models/MarketplaceTab';
import {
  filterAndSortModels,
  formatSize,
  isModelDiscovered,
  sizeTextToMb,
  standaloneFiles,
  type CategoryFilter,
  type SortKey,
} from '../../domains/models/modelsPageRules';

const CATEGORY_SWITCH: { value: CategoryFilter; label: string }[] = [
  { value: 'all', label: `All (${MARKETPLACE_MODELS.length})` },
  { value: 'upscaling', label: 'Upscaling' },
  { value: 'interpolation', label: 'VFI' },
  { value: 'restoration', label: 'Restore' },
  { value: 'scene-detection', label: 'Scene' },
];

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

export function ModelsPage() {
  const manager = useCustomModelsManager();
  const [tab, setTab] = useState<'marketplace' | 'custom'>('marketplace');
  const [category, setCategory] = useState<CategoryFilter>('all');
  const [search, setSearch] = useState('');
  const [compatibleOnly, setCompatibleOnly] = useState(false);
  const [sort, setSort] = useState<SortKey>('name');
  const [view, setView] = useState<'cards' | 'table'>('table');
  const [detail, setDetail] = useState<MarketplaceModel | null>(null);
  const discovered = useStore(modelFileDiscoveryState, (state) => state.filesByEngine);
  // Followed so that the page redraws on every download change.
  useStore(modelDownloadService.state, (state) => state.states);
  const { loadCustomModels } = manager;

  useEffect(() => {
    void modelDownloadService.init();
    void loadCustomModels();
    initModelFileDiscovery();
  }, [loadCustomModels]);

  const models = useMemo(() => filterAndSortModels(MARKETPLACE_MODELS, { category, compatibleOnly, search, sort }), [category, compatibleOnly, search, sort]);
  const installed = MARKETPLACE_MODELS.filter((model) => modelDownloadService.getStatus(model.id) === 'installed' || isModelDiscovered(model, discovered)).length;
  let diskMb = manager.customModels.reduce((sum, model) => sum + sizeTextToMb(model.size), 0);
  for (const model of MARKETPLACE_MODELS) {
    const variants = modelDownloadService.getState(model.id).installedVariants;
    for (const variant of model.variants) if (variants.has(variant.id)) diskMb += variant.sizeMb;
  }
  const standalone = useMemo(() => standaloneFiles(MARKETPLACE_MODELS, discovered), [discovered]);
  const tabSwitch = (
    <SegmentedControl
      value={tab}
      onChange={(value) => setTab(value as 'marketplace' | 'custom')}
      data={[
        { value: 'marketplace', label: 'Marketplace' },
        { value: 'custom', label: `Custom Models (${manager.customModels.length})` },
      ]}
    />
  );

  return (
    <Stack gap="md" p="md" data-testid="page-models">
      <Title order={2}>Model Hub</Title>
      <SimpleGrid cols={4}>
        <Figure label="Installed" value={installed} />
        <Figure label="Available" value={MARKETPLACE_MODELS.length} />
        <Figure label="Compatible" value={MARKETPLACE_MODELS.filter((model) => model.compatible).length} />
        <Figure label="Disk Usage" value={formatSize(diskMb)} />
      </SimpleGrid>
      {tab === 'marketplace' ? (
        <>
          <Group gap="sm">
            <TextInput placeholder="Search models..." value={search} onChange={(event) => setSearch(event.currentTarget.value)} />
            <SegmentedControl value={category} onChange={(value) => setCategory(value as CategoryFilter)} data={CATEGORY_SWITCH} />
            {tabSwitch}
          </Group>
          <Group gap="sm">
            <Switch label="Compatible only" checked={compatibleOnly} onChange={(event) => setCompatibleOnly(event.currentTarget.checked)} />
            <Text size="sm">Sort:</Text>
            <Button size="xs" variant={sort === 'name' ? 'filled' : 'default'} onClick={() => setSort('name')}>
              Name
            </Button>
            <Button size="xs" variant={sort !== 'name' ? 'filled' : 'default'} onClick={() => setSort(sort === 'size-asc' ? 'size-desc' : 'size-asc')}>
              Size {sort === 'size-asc' ? '↑' : sort === 'size-desc' ? '↓' : ''}
            </Button>
            <Text size="sm" c="dimmed">
              {models.length} models
            </Text>
            <Tooltip label="Card view">
              <ActionIcon variant={view === 'cards' ? 'filled' : 'default'} aria-label="Card view" aria-pressed={view === 'cards'} onClick={() => setView('cards')}>
                <IconLayoutGrid size={16} />
              </ActionIcon>
            </Tooltip>
            <Tooltip label="Table view">
              <ActionIcon variant={view === 'table' ? 'filled' : 'default'} aria-label="Table view" aria-pressed={view === 'table'} onClick={() => setView('table')}>
                <IconTable size={16} />
              </ActionIcon>
            </Tooltip>
          </Group>
          {view === 'cards' ? (
            <MarketplaceCards models={models} discovered={discovered} onOpen={setDetail} />
          ) : (
            <MarketplaceTable models={models} discovered={discovered} onOpen={setDetail} />
          )}
          {standalone.length > 0 && (
            <Stack gap="xs">
              <Text fw={600}>Detected local model files ({standalone.length})</Text>
              <Text size="xs" c="dimmed">
                Files found under supported engine directories that are not part of Marketplace metadata yet.
              </Text>
              {standalone.map((file) => (
                <Card key={`${file.engine}/${file.filename}`} withBorder padding="xs">
                  <Text size="sm">{file.filename}</Text>
                  <Text size="xs" c="dimmed">
                    {file.engine}
                  </Text>
                </Card>
              ))}
            </Stack>
          )}
          <ModelDetailDialog model={detail} discovered={discovered} onClose={() => setDetail(null)} />
        </>
      ) : (
        <>
          {tabSwitch}
          <CustomModelsTab manager={manager} />
        </>
      )}
    </Stack>
  );
}

export default ModelsPage;
