import { Kbd } from '@mantine/core';
import { Spotlight, type SpotlightActionGroupData } from '@mantine/spotlight';
import { IconBox, IconCompass, IconPlus, IconSearch, IconSettings, IconStack2, IconTerminal2, IconTool, IconWand } from '@tabler/icons-react';
import type { Icon } from '@tabler/icons-react';
import type { TabType } from '../../stores/tabs';
import { PALETTE_ITEMS, PALETTE_SECTION } from '../frame/tabShortcuts';

const ICONS: Record<string, Icon> = {
  addtask: IconPlus,
  processing: IconWand,
  models: IconBox,
  queue: IconStack2,
  terminal: IconTerminal2,
  hub: IconCompass,
  dependencies: IconTool,
  settings: IconSettings,
};

/** The command palette: one entry per tab, filtered by name, keywords and section. */
export function CommandPalette({ currentTab, onTabChange }: { currentTab?: string; onTabChange: (tab: TabType) => void }) {
  const actions: SpotlightActionGroupData[] = [
    {
      group: PALETTE_SECTION,
      actions: PALETTE_ITEMS.map((item) => {
        const Icon = ICONS[item.id]!;
        return {
          id: item.id,
          label: item.name,
          keywords: [item.keywords, PALETTE_SECTION],
          leftSection: <Icon size={18} stroke={1.6} />,
          rightSection: (
            <span className="tavro-kbd-pair">
              <Kbd size="xs">Ctrl</Kbd>
              <Kbd size="xs">{item.key}</Kbd>
            </span>
          ),
          description: item.id === currentTab ? 'Current' : undefined,
          'aria-current': item.id === currentTab ? 'page' : undefined,
          onClick: () => onTabChange(item.id),
        };
      }),
    },
  ];
  return (
    <Spotlight
      actions={actions}
      shortcut="mod + K"
      tagsToIgnore={[]}
      nothingFound="Nothing found"
      highlightQuery
      searchProps={{ leftSection: <IconSearch size={18} stroke={1.6} />, placeholder: 'Search' }}
      zIndex={3000}
    />
  );
}
