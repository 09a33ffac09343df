/** The bar between the editor's preview and timeline, with its grip; dragging it sizes the timeline. */

import { Box } from '@mantine/core';
import type { PointerEvent as ReactPointerEvent } from 'react';
import { LAYOUT } from './editorLayout';

export function SplitterHandle({ onPointerDown }: { onPointerDown: (event: ReactPointerEvent<HTMLDivElement>) => void }) {
  return (
    <Box
      role="separator"
      aria-orientation="horizontal"
      onPointerDown={onPointerDown}
      style={{ height: LAYOUT.splitter, background: 'var(--mantine-color-default-border)', cursor: 'row-resize', position: 'relative' }}
    >
      <Box style={{ position: 'absolute', left: '50%', top: -1, width: 56, height: 3, marginLeft: -28, borderRadius: 2, background: 'var(--mantine-color-dimmed)' }} />
    </Box>
  );
}
