/**
 * The studio editor screen: toolbar, library panel, preview over timeline with
 * a splitter, and the inspector. Wires the canvas, shortcuts, playback, the
 * rendered preview and the export together.
 */

import { Box, Stack } from '@mantine/core';
import { useCallback, useDeferredValue, useMemo, useRef, useState } from 'react';
import { videoEditorState } from '../../processing/taskForm/sources/editorHandoff';
import { useStore } from '../../../utils/useStore';
import type { TimelineRendererEngine } from '../canvas/TimelineRenderer';
import { exportTargetOf } from '../exportTarget';
import { useCentreSplit } from '../hooks/useCentreSplit';
import { useClipEffects } from '../hooks/useClipEffects';
import { useEditor } from '../hooks/useEditor';
import { useEditorExits } from '../hooks/useEditorExits';
import { useHistoryRefresh } from '../hooks/useHistoryRefresh';
import { useInitialProject } from '../hooks/useInitialProject';
import { useKeyboardShortcuts } from '../hooks/useKeyboardShortcuts';
import { usePlayback } from '../hooks/usePlayback';
import { useTimelineInteraction } from '../hooks/useTimelineInteraction';
import { useTimelineViewport } from '../hooks/useTimelineViewport';
import { getEditorStore } from '../store/editorStore';
import { EffectsPicker } from './EffectsPicker';
import { LAYOUT } from './editorLayout';
import { Inspector } from './Inspector';
import { MediaBin } from './MediaBin';
import { Preview } from './Preview';
import { SidePanel } from './SidePanel';
import { SplitterHandle } from './SplitterHandle';
import { Timeline } from './Timeline';
import { zoomPercent } from './timeFormat';
import { Toolbar } from './Toolbar';
import { usePlugins } from './usePlugins';

export function Editor() {
  const { project, activeTool, playback, actions } = useEditor();
  const deferred = useDeferredValue(project);
  const plugins = usePlugins();
  const rendererRef = useRef<TimelineRendererEngine | null>(null);
  const [previewContainer, setPreviewContainer] = useState<HTMLDivElement | null>(null);
  const controller = usePlayback(project, previewContainer, rendererRef);
  const origin = useStore(videoEditorState, (state) => state.editorOrigin);
  const [libraryCollapsed, setLibraryCollapsed] = useState(false);
  const [inspectorCollapsed, setInspectorCollapsed] = useState(false);

  useInitialProject(project, actions);
  const { viewportRef, fit } = useTimelineViewport(project, actions);
  const { centreRef, timelineBoxRef, shownTimeline, startSplitterDrag } = useCentreSplit(project?.mode);
  const { bumpHistory, undo, redo } = useHistoryRefresh(actions);

  const seek = useCallback(
    (time: number) => {
      actions.seek(time);
      controller.seek(time);
    },
    [actions, controller],
  );

  useKeyboardShortcuts({
    actions: { ...actions, undo, redo },
    togglePlayPause: () => controller.togglePlayPause(),
    jkl: (key) => controller.jklShuttle(key),
    stepFrame: (direction) => controller.stepFrame(direction),
    seek,
    currentTime: () => controller.getInfo().currentTime,
  });

  const { callbacks, scrubbing } = useTimelineInteraction({ actions, controller, seek, bumpHistory });
  const standalone = origin === 'standalone';
  const { done, exportToQueue, cancel } = useEditorExits(actions, origin === 'nodeeditor' ? 'nodeeditor' : 'addtask');
  const { addQuickEffect, applyEffect } = useClipEffects(actions, plugins, bumpHistory);

  const full = project?.mode !== 'trim';
  // The timeline follows every edit at once; the panels around it may lag behind a fast drag.
  const settled = deferred ?? project;
  const exportTarget = useMemo(() => (standalone && settled ? exportTargetOf(settled) : undefined), [standalone, settled]);
  if (!project || !settled) return <Box data-testid="page-videoeditor" />;

  const selection = project.selection.clipIds.length > 0;

  return (
    <Stack gap={0} h="100%" data-testid="page-videoeditor" style={{ minHeight: 0 }}>
      <Toolbar
        activeTool={activeTool}
        onTool={actions.setTool}
        canUndo={actions.history.canUndo()}
        canRedo={actions.history.canRedo()}
        onUndo={undo}
        onRedo={redo}
        playing={playback.state === 'playing'}
        onPlayPause={() => controller.togglePlayPause()}
        onStep={(direction) => controller.stepFrame(direction)}
        currentTime={playback.state === 'playing' ? playback.currentTime : settled.playhead}
        duration={settled.timeline.duration}
        zoomPercent={zoomPercent(settled.viewState.zoom, fit)}
        onZoom={(delta) => actions.zoom(delta)}
        mode={project.mode}
        onMode={actions.setMode}
        standalone={standalone}
        onCancel={cancel}
        onDone={done}
        onExport={exportToQueue}
        exportTarget={exportTarget}
      />
      <Box style={{ display: 'flex', flex: 1, minHeight: 0 }}>
        {full && (
          <SidePanel collapsed={libraryCollapsed} side="left" onToggle={() => setLibraryCollapsed((value) => !value)}>
            <MediaBin assets={project.mediaBin} onAdd={actions.addAsset} onRemove={(id) => { actions.removeAsset(id); bumpHistory(); }} />
            <EffectsPicker hasSelection={selection} plugins={plugins} onChoose={applyEffect} />
          </SidePanel>
        )}
        <Box ref={centreRef} style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', minHeight: 0 }}>
          <Box style={{ flex: 1, minHeight: LAYOUT.minPreview }}>
            <Preview project={settled} isPlayheadScrubbing={scrubbing} inspectorShown={full && !inspectorCollapsed} containerRef={setPreviewContainer} />
          </Box>
          <SplitterHandle onPointerDown={startSplitterDrag} />
          <Box ref={timelineBoxRef} style={{ height: shownTimeline, flexShrink: 0, minHeight: LAYOUT.minTimeline }}>
            <Timeline
              project={project}
              activeTool={activeTool}
              callbacks={callbacks}
              rendererRef={rendererRef}
              viewportRef={viewportRef}
              onToggleTrack={(trackId, field) => {
                const track = getEditorStore().project?.timeline.tracks.find((entry) => entry.id === trackId);
                if (track) actions.updateTrack(trackId, { [field]: !track[field] });
              }}
              onDropAsset={(assetId, target) => actions.placeAsset(assetId, target.trackId, target.time, target.hint)}
            />
          </Box>
        </Box>
        {full && (
          <SidePanel collapsed={inspectorCollapsed} side="right" onToggle={() => setInspectorCollapsed((value) => !value)}>
            <Inspector
              project={settled}
              plugins={plugins}
              onAddEffect={addQuickEffect}
              onRemoveEffect={(clipId, effectId) => {
                actions.removeEffect(clipId, effectId);
                bumpHistory();
              }}
              onUpdateEffect={actions.updateEffect}
            />
          </SidePanel>
        )}
      </Box>
    </Stack>
  );
}
