/** The timeline pane: track headers beside the canvas, which also takes media-bin drops. */

import { Box, ScrollArea } from '@mantine/core';
import { useRef, useState, type DragEvent, type MutableRefObject } from 'react';
import { RULER_HEIGHT, laneTops, timeToPixel } from '../canvas/geometry';
import type { InteractionCallbacks } from '../canvas/InteractionHandler';
import { TimelineCanvas } from '../canvas/TimelineCanvas';
import type { TimelineRendererEngine } from '../canvas/TimelineRenderer';
import type { EditorProject, ToolType } from '../engine/types';
import { ASSET_DRAG_TYPE, computeDropTarget, type DropTarget } from './dropTarget';
import { TrackHeader } from './TrackHeader';

export const TRACK_HEADER_WIDTH = 120;

export interface TimelineProps {
  project: EditorProject;
  activeTool: ToolType;
  callbacks: InteractionCallbacks;
  rendererRef: MutableRefObject<TimelineRendererEngine | null>;
  onToggleTrack(trackId: string, field: 'muted' | 'locked'): void;
  onDropAsset(assetId: string, target: DropTarget): void;
  viewportRef?: (element: HTMLDivElement | null) => void;
}

export function Timeline({ project, activeTool, callbacks, rendererRef, onToggleTrack, onDropAsset, viewportRef }: TimelineProps) {
  const areaRef = useRef<HTMLDivElement | null>(null);
  const [preview, setPreview] = useState<DropTarget | null>(null);

  const targetOf = (event: DragEvent) => {
    const rect = areaRef.current!.getBoundingClientRect();
    return computeDropTarget(project, event.clientX - rect.left, event.clientY - rect.top);
  };
  const accepts = (event: DragEvent) => event.dataTransfer.types.includes(ASSET_DRAG_TYPE) || event.dataTransfer.types.includes('text/plain');

  const onDragOver = (event: DragEvent) => {
    if (!accepts(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    const target = targetOf(event);
    setPreview((current) =>
      current && target && current.trackId === target.trackId && current.hint === target.hint && Math.abs(current.time - target.time) < 1e-6 ? current : target,
    );
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    const target = targetOf(event);
    setPreview(null);
    const assetId = event.dataTransfer.getData(ASSET_DRAG_TYPE) || event.dataTransfer.getData('text/plain');
    if (assetId && target) onDropAsset(assetId, target);
  };

  const tops = laneTops(project);
  const index = preview ? project.timeline.tracks.findIndex((track) => track.id === preview.trackId) : -1;
  const previewTop = preview && index >= 0 ? tops[index]! + (preview.hint === 'new-below' ? project.timeline.tracks[index]!.height : 0) : 0;
  const previewX = preview ? timeToPixel(preview.time, project) : 0;

  return (
    <Box style={{ display: 'flex', height: '100%', minHeight: 0 }} data-testid="editor-timeline">
      <ScrollArea w={TRACK_HEADER_WIDTH} style={{ flexShrink: 0, borderRight: '1px solid var(--mantine-color-default-border)' }} scrollbars={false}>
        <Box pt={RULER_HEIGHT} style={{ transform: `translateY(${-project.viewState.scrollY}px)` }}>
          {project.timeline.tracks.map((track, trackIndex) => (
            <div key={track.id}>
              {preview?.hint && trackIndex === index + (preview.hint === 'new-below' ? 1 : 0) && (
                <TrackHeader highlighted track={{ id: 'new', type: 'video', name: 'New Layer', muted: false, locked: false, height: 80 }} onToggleLocked={() => {}} onToggleMuted={() => {}} />
              )}
              <TrackHeader track={track} onToggleMuted={() => onToggleTrack(track.id, 'muted')} onToggleLocked={() => onToggleTrack(track.id, 'locked')} />
            </div>
          ))}
        </Box>
      </ScrollArea>
      <div
        ref={(element) => {
          areaRef.current = element;
          viewportRef?.(element);
        }}
        style={{ position: 'relative', flex: 1, minWidth: 0, overflow: 'hidden' }}
        onDragOver={onDragOver}
        onDragLeave={() => setPreview(null)}
        onDrop={onDrop}
      >
        <TimelineCanvas project={project} activeTool={activeTool} callbacks={callbacks} rendererRef={rendererRef} />
        {preview && index >= 0 && (
          <>
            {preview.hint ? (
              <div data-testid="drop-insert-line" style={{ position: 'absolute', left: 0, right: 0, top: Math.max(RULER_HEIGHT, previewTop) - 1, height: 2, background: 'var(--mantine-primary-color-filled)', pointerEvents: 'none' }} />
            ) : (
              <div style={{ position: 'absolute', left: 0, right: 0, top: tops[index], height: project.timeline.tracks[index]!.height, background: 'var(--mantine-primary-color-light)', pointerEvents: 'none' }} />
            )}
            <div style={{ position: 'absolute', left: previewX - 1, width: 2, top: Math.max(RULER_HEIGHT, preview.hint ? previewTop : tops[index]!), height: preview.hint ? 32 : project.timeline.tracks[index]!.height, background: 'var(--mantine-primary-color-filled)', pointerEvents: 'none' }} />
          </>
        )}
      </div>
    </Box>
  );
}
