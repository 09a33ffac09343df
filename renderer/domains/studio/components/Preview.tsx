/** The preview pane: live playback, and the rendered output surface with its compare views. */

import { ActionIcon, Badge, Box, Group, SegmentedControl, Text } from '@mantine/core';
import { memo, useState } from 'react';
import { createStudioPlanCompileSignature } from '../studioPlanSignature';
import { useCompareInteraction } from '../preview/useCompareInteraction';
import { useStudioPreviewFrames } from '../preview/useStudioPreviewFrames';
import type { PreviewViewMode } from '../preview/studioPreviewScheduler';
import type { EditorProject } from '../engine/types';

export interface PreviewProps {
  project: EditorProject;
  isPlayheadScrubbing: boolean;
  inspectorShown: boolean;
  containerRef(element: HTMLDivElement | null): void;
}

const MODES: { value: PreviewViewMode; label: string }[] = [
  { value: 'output', label: 'Output' },
  { value: 'compare_ab', label: 'A/B' },
  { value: 'compare_slider', label: 'Slider' },
  { value: 'compare_split', label: 'Split' },
];

function Frame({ url, label }: { url: string; label?: string }) {
  return (
    <Box style={{ position: 'relative', width: '100%', height: '100%' }}>
      <img src={url} alt={label ?? 'Preview frame'} data-testid="preview-frame" style={{ width: '100%', height: '100%', objectFit: 'contain' }} />
      {label && (
        <Badge size="xs" style={{ position: 'absolute', left: 8, top: 8 }}>
          {label}
        </Badge>
      )}
    </Box>
  );
}

function Slider({ left, right }: { left: string; right: string }) {
  const [split, setSplit] = useState(50);
  return (
    <Box style={{ position: 'relative', width: '100%', height: '100%' }}>
      <img src={right} alt="Processed frame" style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'contain' }} />
      <img src={left} alt="Source frame" style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'contain', clipPath: `inset(0 ${100 - split}% 0 0)` }} />
      <input data-pan-ignore="true" aria-label="Compare position" type="range" min={0} max={100} value={split} onChange={(event) => setSplit(Number(event.currentTarget.value))} style={{ position: 'absolute', left: 0, right: 0, bottom: 8, width: '100%' }} />
    </Box>
  );
}

function PreviewView({ project, isPlayheadScrubbing, inspectorShown, containerRef }: PreviewProps) {
  const frames = useStudioPreviewFrames(project, { isPlayheadScrubbing });
  const output = frames.previewSurface === 'output';
  const compare = useCompareInteraction({ enabled: output && frames.viewMode === 'compare_ab' });
  const [side, setSide] = useState<'A' | 'B'>('B');
  const hasFrame = Boolean(frames.leftFrameUrl || frames.rightFrameUrl);
  const isCompare = output && frames.viewMode !== 'output';

  const overlay = () => {
    const { leftFrameUrl: left, rightFrameUrl: right } = frames;
    if (frames.viewMode === 'compare_ab' && left && right) {
      const url = side === 'A' ? left : right;
      return (
        <Box style={{ width: '100%', height: '100%', overflow: 'hidden' }}>
          <Box style={{ width: '100%', height: '100%', transform: `translate(${compare.displayPan.x}px, ${compare.displayPan.y}px) scale(${compare.compareZoom})` }}>
            <Frame url={url} label={side === 'A' ? 'A (reference)' : 'B (processed)'} />
          </Box>
        </Box>
      );
    }
    if (frames.viewMode === 'compare_slider' && left && right) return <Slider left={left} right={right} />;
    if (frames.viewMode === 'compare_split' && left && right) {
      return (
        <Group grow gap={4} h="100%" wrap="nowrap">
          <Box style={{ aspectRatio: '16 / 9' }}><Frame url={left} /></Box>
          <Box style={{ aspectRatio: '16 / 9' }}><Frame url={right} /></Box>
        </Group>
      );
    }
    return <Frame url={(right ?? left)!} />;
  };

  return (
    <Box style={{ display: 'flex', flexDirection: 'column', height: '100%', minHeight: 0 }} data-testid="editor-preview">
      {/* The 16:9 picture is as large as fits the area in both directions. */}
      <Box data-testid="preview-area" style={{ flex: 1, minHeight: 0, containerType: 'size', display: 'grid', placeItems: 'center', background: '#000' }}>
        <Box data-testid="preview-box" style={{ position: 'relative', aspectRatio: '16 / 9', width: 'min(100cqw, calc(100cqh * 16 / 9))' }}>
          <div ref={containerRef} data-testid="playback-container" style={{ position: 'absolute', inset: 0 }} />
          {!frames.hasClips && (
            <Box style={{ position: 'absolute', inset: 0, display: 'grid', placeItems: 'center', textAlign: 'center' }}>
              <div>
                <Text c="gray.4">No clips on the timeline</Text>
                <Text c="dimmed" size="xs">
                  Import media and drag it to a track
                </Text>
              </div>
            </Box>
          )}
          {output && hasFrame && !isPlayheadScrubbing && (
            <Box
              data-testid="preview-overlay"
              tabIndex={isCompare ? 0 : -1}
              style={{ position: 'absolute', inset: 0, background: '#000', pointerEvents: isCompare ? 'auto' : 'none', cursor: compare.canPanCompare ? (compare.isPanningCompare ? 'grabbing' : 'grab') : undefined }}
              onWheel={isCompare ? compare.handleCompareWheel : undefined}
              onKeyDown={isCompare ? compare.handleCompareKeyDown : undefined}
              onPointerDown={isCompare ? compare.handleComparePointerDown : undefined}
              onPointerMove={isCompare ? compare.handleComparePointerMove : undefined}
              onPointerUp={isCompare ? compare.handleComparePointerEnd : undefined}
              onPointerCancel={isCompare ? compare.handleComparePointerEnd : undefined}
            >
              {overlay()}
            </Box>
          )}
          {output && (
            <Group gap={4} style={{ position: 'absolute', right: 8, top: 8 }}>
              {frames.isStaleComparisonFrame && <Badge color="yellow" size="xs">Showing previous comparison frame</Badge>}
              {frames.isLoadingFrame && !isPlayheadScrubbing && <Badge size="xs">Rendering...</Badge>}
            </Group>
          )}
        </Box>
      </Box>
      <Group gap="xs" px="xs" py={4} wrap="nowrap">
        <SegmentedControl
          size="xs"
          value={frames.previewSurface}
          data={[
            { value: 'live', label: 'Live' },
            { value: 'output', label: 'Output' },
          ]}
          onChange={(value) => {
            compare.resetCompareView();
            frames.handleSurfaceChange(value as 'live' | 'output');
          }}
        />
        {output && (
          <SegmentedControl
            size="xs"
            value={frames.viewMode}
            data={MODES}
            onChange={(value) => {
              compare.resetCompareView();
              setSide('B');
              frames.handleViewModeChange(value as PreviewViewMode);
            }}
          />
        )}
        {output && frames.viewMode === 'compare_ab' && (
          <SegmentedControl size="xs" value={side} data={['A', 'B']} onChange={(value) => setSide(value as 'A' | 'B')} />
        )}
        {isCompare && !inspectorShown && (
          <>
            <ActionIcon size="sm" variant="subtle" aria-label="-" onClick={compare.handleCompareZoomOut}>
              -
            </ActionIcon>
            <ActionIcon size="sm" variant="subtle" aria-label="+" onClick={compare.handleCompareZoomIn}>
              +
            </ActionIcon>
          </>
        )}
        <Text size="xs" c="dimmed" ml="auto" truncate data-testid="preview-diagnostics">
          {frames.previewDiagnostics}
        </Text>
      </Group>
    </Box>
  );
}

/** Re-renders for what the preview uses: the compiled content, the playhead, the clips' presence and its own props. */
function samePreview(a: PreviewProps, b: PreviewProps): boolean {
  if (a.isPlayheadScrubbing !== b.isPlayheadScrubbing || a.inspectorShown !== b.inspectorShown || a.containerRef !== b.containerRef) return false;
  if (a.project === b.project) return true;
  return a.project.playhead === b.project.playhead && createStudioPlanCompileSignature(a.project) === createStudioPlanCompileSignature(b.project);
}

export const Preview = memo(PreviewView, samePreview);
