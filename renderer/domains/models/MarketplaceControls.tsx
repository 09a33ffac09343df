/** The marketplace's controls: search, category, the switch to the custom models, compatible only, sort order and view. */

import { ActionIcon, Button, Group, Switch, Text, TextInput, Tooltip } from '@mantine/core';
import { IconLayoutGrid, IconTable } from '@tabler/icons-react';
import { memo, type ReactNode } from 'react';
import { MARKETPLACE_MODELS } from './modelRegistry';
import type { CategoryFilter, SortKey } from './modelsPageRules';
import { usePageIdle } from '../../hooks/usePageIdle';
import { IdleSegmentedControl } from '../../shared/IdleSegmentedControl';

export type ModelsTab = 'marketplace' | 'custom';
export type MarketplaceView = 'cards' | 'table';

const CATEGORY_SWITCH: { value: CategoryFilter; label: string }[] = [
  { value: 'all', label: `All (${MARKETPLACE_MODELS.length})` },
  { value: 'upscaling', label: 'Upscaling' },
  { value: 'interpolation', label: 'VFI' },
  { value: 'restoration', label: 'Restore' },
  { value: 'scene-detection', label: 'Scene' },
];

/** Marketplace or the user's custom models. */
export const ModelsTabSwitch = memo(function ModelsTabSwitch({ tab, customCount, onTab }: { tab: ModelsTab; customCount: number; onTab: (tab: ModelsTab) => void }) {
  const idle = usePageIdle();
  return (
    <IdleSegmentedControl
      idle={idle}
      value={tab}
      onChange={onTab}
      data={[
        { value: 'marketplace', label: 'Marketplace' },
        { value: 'custom', label: `Custom Models (${customCount})` },
      ]}
    />
  );
});

export interface MarketplaceFilters {
  search: string;
  category: CategoryFilter;
  compatibleOnly: boolean;
  sort: SortKey;
  view: MarketplaceView;
}

interface MarketplaceControlsProps extends MarketplaceFilters {
  /** How many models the filters let through. */
  shown: number;
  customCount: number;
  onChange: (change: Partial<MarketplaceFilters>) => void;
  onTab: (tab: ModelsTab) => void;
}

/** A view switch; its tooltip is added once the page is idle, as the first frame does not need it. */
function ViewButton({ label, active, onClick, icon }: { label: string; active: boolean; onClick: () => void; icon: ReactNode }) {
  const idle = usePageIdle();
  const button = (
    <ActionIcon variant={active ? 'filled' : 'default'} aria-label={label} aria-pressed={active} onClick={onClick}>
      {icon}
    </ActionIcon>
  );
  return idle ? <Tooltip label={label}>{button}</Tooltip> : button;
}

export const MarketplaceControls = memo(function MarketplaceControls({ search, category, compatibleOnly, sort, view, shown, customCount, onChange, onTab }: MarketplaceControlsProps) {
  const idle = usePageIdle();
  return (
    <>
      <Group gap="sm">
        <TextInput placeholder="Search models..." value={search} onChange={(event) => onChange({ search: event.currentTarget.value })} />
        <IdleSegmentedControl idle={idle} value={category} onChange={(value) => onChange({ category: value })} data={CATEGORY_SWITCH} />
        <ModelsTabSwitch tab="marketplace" customCount={customCount} onTab={onTab} />
      </Group>
      <Group gap="sm">
        <Switch label="Compatible only" checked={compatibleOnly} onChange={(event) => onChange({ compatibleOnly: event.currentTarget.checked })} />
        <Text size="sm">Sort:</Text>
        <Button size="xs" variant={sort === 'name' ? 'filled' : 'default'} onClick={() => onChange({ sort: 'name' })}>
          Name
        </Button>
        <Button size="xs" variant={sort !== 'name' ? 'filled' : 'default'} onClick={() => onChange({ sort: sort === 'size-asc' ? 'size-desc' : 'size-asc' })}>
          Size {sort === 'size-asc' ? '↑' : sort === 'size-desc' ? '↓' : ''}
        </Button>
        <Text size="sm" c="dimmed">
          {shown} models
        </Text>
        <ViewButton label="Card view" active={view === 'cards'} onClick={() => onChange({ view: 'cards' })} icon={<IconLayoutGrid size={16} />} />
        <ViewButton label="Table view" active={view === 'table'} onClick={() => onChange({ view: 'table' })} icon={<IconTable size={16} />} />
      </Group>
    </>
  );
});
