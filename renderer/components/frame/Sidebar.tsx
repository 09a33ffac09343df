import { memo } from 'react';
import { ActionIcon, Stack, Tooltip } from '@mantine/core';
import { IconBox, IconHierarchy, IconKeyframes, IconPlus, IconSettings, IconStack2 } from '@tabler/icons-react';
import type { Icon } from '@tabler/icons-react';
import type { TabType } from '../../stores/tabs';

interface SidebarEntry {
  tab: TabType;
  label: string;
  icon: Icon;
}

const TOP: SidebarEntry[] = [
  { tab: 'addtask', label: 'Add Task', icon: IconPlus },
  { tab: 'videoeditor', label: 'Video Editor Studio', icon: IconKeyframes },
  { tab: 'nodeeditor', label: 'Node Editor', icon: IconHierarchy },
  { tab: 'models', label: 'Models', icon: IconBox },
  { tab: 'queue', label: 'Queue', icon: IconStack2 },
];
const BOTTOM: SidebarEntry[] = [{ tab: 'settings', label: 'Settings', icon: IconSettings }];

function SidebarButton({ entry, selected, onTabChange }: { entry: SidebarEntry; selected: boolean; onTabChange: (tab: TabType) => void }) {
  const Icon = entry.icon;
  return (
    <div className="tavro-sidebar-row" data-selected={selected}>
      <Tooltip label={entry.label} position="right" openDelay={250}>
        <ActionIcon
          size="xl"
          radius="md"
          variant={selected ? 'light' : 'subtle'}
          color={selected ? 'brand' : 'gray'}
          aria-label={entry.label}
          aria-pressed={selected}
          onClick={() => onTabChange(entry.tab)}
        >
          <Icon size={22} stroke={1.6} />
        </ActionIcon>
      </Tooltip>
    </div>
  );
}

/** Icon buttons for the main tabs; the others are reached through the palette and the pages. */
export const Sidebar = memo(function Sidebar({ currentTab, onTabChange }: { currentTab: string; onTabChange: (tab: TabType) => void }) {
  return (
    <nav className="tavro-sidebar" aria-label="Main">
      <Stack gap={6}>
        {TOP.map((entry) => (
          <SidebarButton key={entry.tab} entry={entry} selected={currentTab === entry.tab} onTabChange={onTabChange} />
        ))}
      </Stack>
      <Stack gap={6}>
        {BOTTOM.map((entry) => (
          <SidebarButton key={entry.tab} entry={entry} selected={currentTab === entry.tab} onTabChange={onTabChange} />
        ))}
      </Stack>
    </nav>
  );
});
