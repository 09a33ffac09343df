/** A side panel of the editor screen that collapses to a strip with its toggle button. */

import { ActionIcon, Box, Tooltip } from '@mantine/core';
import { IconLayoutSidebarLeftCollapse, IconLayoutSidebarLeftExpand, IconLayoutSidebarRightCollapse, IconLayoutSidebarRightExpand } from '@tabler/icons-react';
import type { ReactNode } from 'react';
import { LAYOUT } from './editorLayout';

export function SidePanel({ collapsed, side, onToggle, children }: { collapsed: boolean; side: 'left' | 'right'; onToggle: () => void; children: ReactNode }) {
  const width = collapsed ? LAYOUT.collapsedPanel : side === 'left' ? LAYOUT.libraryPanel : LAYOUT.inspectorPanel;
  const Icon =
    side === 'left'
      ? collapsed ? IconLayoutSidebarLeftExpand : IconLayoutSidebarLeftCollapse
      : collapsed ? IconLayoutSidebarRightExpand : IconLayoutSidebarRightCollapse;
  return (
    <Box
      w={width}
      style={{ flexShrink: 0, overflowY: 'auto', borderLeft: side === 'right' ? '1px solid var(--mantine-color-default-border)' : undefined, borderRight: side === 'left' ? '1px solid var(--mantine-color-default-border)' : undefined }}
    >
      <Tooltip label={collapsed ? 'Expand panel' : 'Collapse panel'}>
        <ActionIcon m={6} size="sm" variant="subtle" aria-label={collapsed ? 'Expand panel' : 'Collapse panel'} onClick={onToggle}>
          <Icon size={14} />
        </ActionIcon>
      </Tooltip>
      {!collapsed && children}
    </Box>
  );
}
