/** The Models page: the marketplace's models to download and remove, and the user's custom models. */

import { Card, Stack, Text, Title } from '@mantine/core';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { initModelFileDiscovery, modelFileDiscoveryState } from '../../domains/models/modelFileDiscoveryService';
import { MARKETPLACE_MODELS, type MarketplaceModel } from '../../domains/models/modelRegistry';
import { modelDownloadService } from '../../domains/models/modelDownloadService';
import { useStore } from '../../utils/useStore';
import { useCustomModelsManager } from '../../domains/models/useCustomModelsManager';
import { CustomModelsTab } from '../../domains/models/CustomModelsTab';
import { MarketplaceCards } from '../../domains/models/MarketplaceCards';
import { MarketplaceTable, ModelDetailDialog } from '../../domains/models/MarketplaceTab';
import { MarketplaceControls, ModelsTabSwitch, type MarketplaceFilters, type ModelsTab } from '../../domains/models/MarketplaceControls';
import { ModelFigures } from '../../domains/models/ModelFigures';
import { filterAndSortModels, standaloneFiles } from '../../domains/models/modelsPageRules';
import { usePageIdle } from '../../hooks/usePageIdle';

const FIRST_FILTERS: MarketplaceFilters = { search: '', category: 'all', compatibleOnly: false, sort: 'name', view: 'table' };

export function ModelsPage() {
  const manager = useCustomModelsManager();
  const [tab, setTab] = useState<ModelsTab>('marketplace');
  const [filters, setFilters] = useState(FIRST_FILTERS);
  const [detail, setDetail] = useState<MarketplaceModel | null>(null);
  const discovered = useStore(modelFileDiscoveryState, (state) => state.filesByEngine);
  const { loadCustomModels } = manager;

  useEffect(() => void modelDownloadService.init(), []);
  // The custom models and the model files on disk (a request per architecture) are asked for once
  // the page has been drawn: their answers change what a row says, not which rows are shown, and
  // the first frame does not wait on the requests and the back end's work on them.
  const drawn = usePageIdle();
  useEffect(() => {
    if (!drawn) return;
    void loadCustomModels();
    initModelFileDiscovery();
  }, [drawn, loadCustomModels]);

  const changeFilters = useCallback((change: Partial<MarketplaceFilters>) => setFilters((current) => ({ ...current, ...change })), []);
  const closeDetail = useCallback(() => setDetail(null), []);
  // The details dialog is mounted when a model is first opened, and kept for its closing transition:
  // a closed dialog would still cost the page's first frame its portal and focus guards.
  const [dialogMounted, setDialogMounted] = useState(false);
  const openDetail = useCallback((model: MarketplaceModel) => {
    setDialogMounted(true);
    setDetail(model);
  }, []);
  const { category, compatibleOnly, search, sort, view } = filters;
  const models = useMemo(() => filterAndSortModels(MARKETPLACE_MODELS, { category, compatibleOnly, search, sort }), [category, compatibleOnly, search, sort]);
  const standalone = useMemo(() => standaloneFiles(MARKETPLACE_MODELS, discovered), [discovered]);
  const customCount = manager.customModels.length;

  return (
    <Stack gap="md" p="md" data-testid="page-models">
      <Title order={2}>Model Hub</Title>
      <ModelFigures customModels={manager.customModels} />
      {tab === 'marketplace' ? (
        <>
          <MarketplaceControls {...filters} shown={models.length} customCount={customCount} onChange={changeFilters} onTab={setTab} />
          {view === 'cards' ? (
            <MarketplaceCards models={models} discovered={discovered} onOpen={openDetail} />
          ) : (
            <MarketplaceTable models={models} discovered={discovered} onOpen={openDetail} />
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
          {dialogMounted && <ModelDetailDialog model={detail} discovered={discovered} onClose={closeDetail} />}
        </>
      ) : (
        <>
          <ModelsTabSwitch tab="custom" customCount={customCount} onTab={setTab} />
          <CustomModelsTab manager={manager} />
        </>
      )}
    </Stack>
  );
}

export default ModelsPage;
