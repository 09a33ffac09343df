/** The editor's toolbar: tools, history, transport, zoom, mode and the closing actions. */

import { ActionIcon, Button, Group, SegmentedControl, Text, Tooltip } from '@mantine/core';
import { memo } from 'react';
import { sameValueProps } from './memoProps';
import {
  IconArrowBackUp,
  IconArrowForwardUp,
  IconCut,
  IconHandStop,
  IconPlayerPauseFilled,
  IconPlayerPlayFilled,
  IconPlayerTrackNext,
  IconPlayerTrackPrev,
  IconPointer,
  IconScissors,
  IconZoomIn,
  IconZoomOut,
} from '@tabler/icons-react';
import type { EditorMode, ToolType } from '../engine/types';
import { formatTimecode } from './timeFormat';

export const TOOLS: readonly { tool: ToolType; label: string; key: string; icon: typeof IconPointer }[] = [
  { tool: 'select', label: 'Select', key: 'V', icon: IconPointer },
  { tool: 'trim', label: 'Trim', key: 'T', icon: IconScissors },
  { tool: 'razor', label: 'Razor', key: 'C', icon: IconCut },
  { tool: 'hand', label: 'Hand', key: 'H', icon: IconHandStop },
];

export interface ToolbarProps {
  activeTool: ToolType;
  onTool(tool: ToolType): void;
  canUndo: boolean;
  canRedo: boolean;
  onUndo(): void;
  onRedo(): void;
  playing: boolean;
  onPlayPause(): void;
  onStep(direction: 1 | -1): void;
  currentTime: number;
  duration: number;
  zoomPercent: number;
  onZoom(delta: number): void;
  mode: EditorMode;
  onMode(mode: EditorMode): void;
  standalone: boolean;
  onCancel(): void;
  onDone(): void;
  onExport(): void;
  /** Where "Export to Queue" writes its file, shown beside the button: a label, and the file's path if there is one. */
  exportTarget?: ExportTarget;
}

export interface ExportTarget {
  label: string;
  path?: string;
}

// The toolbar is one row. Every control keeps its size; in a narrow window only the output path
// shortens (its whole text is its title; its label stays whole), and in a wide one the free space
// centres the transport.
// In a window narrower than the controls the row scrolls sideways, so nothing is out of reach.
const FIXED = { flexShrink: 0 } as const;

function ToolbarView(props: ToolbarProps) {
  return (
    <Group
      gap="xs"
      px="sm"
      py={6}
      wrap="nowrap"
      data-testid="editor-toolbar"
      style={{ borderBottom: '1px solid var(--mantine-color-default-border)', overflowX: 'auto', flexShrink: 0 }}
    >
      <Group gap="xs" wrap="nowrap" style={FIXED}>
        {TOOLS.map(({ tool, label, key, icon: Icon }) => (
          <Tooltip key={tool} label={`${label} (${key})`}>
            <ActionIcon variant={props.activeTool === tool ? 'filled' : 'subtle'} aria-label={`${label} (${key})`} onClick={() => props.onTool(tool)}>
              <Icon size={16} />
            </ActionIcon>
          </Tooltip>
        ))}
        <Tooltip label="Undo (Ctrl+Z)">
          <ActionIcon variant="subtle" aria-label="Undo (Ctrl+Z)" disabled={!props.canUndo} onClick={props.onUndo}>
            <IconArrowBackUp size={16} />
          </ActionIcon>
        </Tooltip>
        <Tooltip label="Redo (Ctrl+Shift+Z)">
          <ActionIcon variant="subtle" aria-label="Redo (Ctrl+Shift+Z)" disabled={!props.canRedo} onClick={props.onRedo}>
            <IconArrowForwardUp size={16} />
          </ActionIcon>
        </Tooltip>
      </Group>
      <Group gap={4} mx="auto" wrap="nowrap" style={FIXED}>
        <Tooltip label="Previous frame (←)">
          <ActionIcon variant="subtle" aria-label="Previous frame (←)" onClick={() => props.onStep(-1)}>
            <IconPlayerTrackPrev size={16} />
          </ActionIcon>
        </Tooltip>
        <Tooltip label="Play/Pause (Space)">
          <ActionIcon variant="filled" aria-label="Play/Pause (Space)" onClick={props.onPlayPause} data-playing={props.playing}>
            {props.playing ? <IconPlayerPauseFilled size={16} /> : <IconPlayerPlayFilled size={16} />}
          </ActionIcon>
        </Tooltip>
        <Tooltip label="Next frame (→)">
          <ActionIcon variant="subtle" aria-label="Next frame (→)" onClick={() => props.onStep(1)}>
            <IconPlayerTrackNext size={16} />
          </ActionIcon>
        </Tooltip>
        <Text size="sm" ff="monospace" data-testid="editor-time" style={{ whiteSpace: 'nowrap' }}>
          {formatTimecode(props.currentTime)} / {formatTimecode(props.duration)}
        </Text>
      </Group>
      <Group gap="xs" wrap="nowrap" style={FIXED}>
        <Tooltip label="Zoom out (-)">
          <ActionIcon variant="subtle" aria-label="Zoom out (-)" onClick={() => props.onZoom(-0.2)}>
            <IconZoomOut size={16} />
          </ActionIcon>
        </Tooltip>
        <Text size="sm" w={48} ta="center" data-testid="editor-zoom">
          {props.zoomPercent}%
        </Text>
        <Tooltip label="Zoom in (+)">
          <ActionIcon variant="subtle" aria-label="Zoom in (+)" onClick={() => props.onZoom(0.2)}>
            <IconZoomIn size={16} />
          </ActionIcon>
        </Tooltip>
        <SegmentedControl
          size="xs"
          value={props.mode}
          onChange={(value) => props.onMode(value as EditorMode)}
          data={[
            { value: 'trim', label: 'Trim' },
            { value: 'full', label: 'Studio' },
          ]}
        />
      </Group>
      <Button size="xs" variant="default" onClick={props.onCancel} style={FIXED}>
        Cancel
      </Button>
      {props.standalone ? (
        <>
          {props.exportTarget && (
            <Group gap={4} wrap="nowrap" maw={300} miw={0} data-testid="editor-export-target" style={{ flex: '0 1 auto' }}>
              <Text size="xs" c="dimmed" data-testid="editor-export-label" style={{ ...FIXED, whiteSpace: 'nowrap' }}>
                {props.exportTarget.label}
              </Text>
              {props.exportTarget.path && (
                // The path gives way from its start, so the file's name stays; the marks keep its
                // slashes in place in the right-to-left box that puts the ellipsis first.
                <Text size="xs" c="dimmed" truncate="start" miw={0} title={props.exportTarget.path} data-testid="editor-export-path">
                  {`\u200E${props.exportTarget.path}\u200E`}
                </Text>
              )}
            </Group>
          )}
          <Button size="xs" onClick={props.onExport} style={FIXED}>
            Export to Queue
          </Button>
        </>
      ) : (
        <Button size="xs" onClick={props.onDone} style={FIXED}>
          Done
        </Button>
      )}
    </Group>
  );
}

export const Toolbar = memo(ToolbarView, sameValueProps);
