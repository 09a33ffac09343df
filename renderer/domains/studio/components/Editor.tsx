/**
 * The studio editor screen: toolbar, library panel, preview over timeline with
 * a splitter, and the inspector. Wires the canvas, shortcuts, playback, the
 * rendered preview and the export together.
 */

import { ActionIcon, Box, Stack, Tooltip } from '@mantine/core';
import { IconLayoutSidebarLeftCollapse, IconLayoutSidebarLeftExpand, IconLayoutSidebarRightCollapse, IconLayoutSidebarRightExpand } from '@tabler/icons-react';
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import {
  completeHandoff,
  takePendingEditorSession,
  videoEditorState,
} from '../../processing/taskForm/sources/editorHandoff';
import type { TavroEffectDefinition, TavroEffectEngine } from '../../processing/effects/pipelineEffectCatalog';
import { BUILTIN_TAVRO_EFFECT_DEFINITIONS } from '../../processing/effects/pipelineEffectCatalog';
import { insertQueueItem } from '../../processing/queue/queueStore';
import type { QueueItem } from '../../processing/queue/types';
import { createEffect, createPluginClipEffect } from '../EffectConfigurator';
import { exportToQueueItems, exportToSegmentData, folderOf } from '../ExportManager';
import { studioItemFacts } from '../../processing/queue/studioItemFacts';
import { setActiveStudioPlan } from '../store/studioSessionStore';
import type { StudioPlan } from '../../../bridge/records';
import { showToast } from '../../../services/toast';
import { navigateTo } from '../../../stores/navigationStore';
import { useStore } from '../../../utils/useStore';
import type { InteractionCallbacks } from '../canvas/InteractionHandler';
import type { TimelineRendererEngine } from '../canvas/TimelineRenderer';
import { useEditor } from '../hooks/useEditor';
import { useKeyboardShortcuts } from '../hooks/useKeyboardShortcuts';
import { usePlayback } from '../hooks/usePlayback';
import { getEditorStore } from '../store/editorStore';
import { videoEditorStarter } from '../services/videoEditorManager';
import { EffectsPicker } from './EffectsPicker';
import { Inspector } from './Inspector';
import { MediaBin } from './MediaBin';
import { Preview } from './Preview';
import { Timeline } from './Timeline';
import { fitZoom, zoomPercent } from './timeFormat';
import { Toolbar } from './Toolbar';
import { usePlugins } from './usePlugins';

export const LAYOUT = {
  collapsedPanel: 44,
  libraryPanel: 240,
  inspectorPanel: 280,
  minTimeline: 120,
  minPreview: 180,
  splitter: 1,
} as const;

const BLOCKED_TOAST_INTERVAL_MS = 1000;

/** Lets through at most one message per interval; later ones inside it are dropped. */
export function createThrottle(intervalMs: number, now: () => number = () => Date.now()) {
  let last = -Infinity;
  return (run: () => void) => {
    const time = now();
    if (time - last < intervalMs) return;
    last = time;
    run();
  };
}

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
  const [scrubbing, setScrubbing] = useState(false);
  const [viewportWidth, setViewportWidth] = useState(0);
  const [centreHeight, setCentreHeight] = useState(0);
  const [timelineHeight, setTimelineHeight] = useState<number | null>(null);
  const fitted = useRef(new Set<string>());
  const resumeAfterDrag = useRef(false);
  const blockedToast = useMemo(() => createThrottle(BLOCKED_TOAST_INTERVAL_MS), []);
  const centreRef = useRef<HTMLDivElement | null>(null);
  const timelineBoxRef = useRef<HTMLDivElement | null>(null);
  const [, setHistoryTick] = useState(0);

  // First display without a project: a session that arrived before the editor loaded, else a full project.
  useEffect(() => {
    if (project) return;
    const session = takePendingEditorSession();
    if (session && (videoEditorStarter.initializeFromPersistedEdits(session) || (videoEditorStarter.initializeNewEditor(session), true))) return;
    actions.initFullProject();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Zoom fitting, once per project.
  const fit = fitZoom(viewportWidth, project?.timeline.duration ?? 0);
  useEffect(() => {
    if (!project || !(project.timeline.duration > 0) || !(viewportWidth > 0) || fitted.current.has(project.id)) return;
    fitted.current.add(project.id);
    actions.setView({ zoom: fit, scrollX: 0 });
  }, [project, viewportWidth, fit, actions]);

  // The centre pane's height, for the splitter's limits.
  useEffect(() => {
    const element = centreRef.current;
    if (!element || typeof ResizeObserver !== 'function') return undefined;
    const observer = new ResizeObserver(() => setCentreHeight(element.clientHeight));
    observer.observe(element);
    setCentreHeight(element.clientHeight);
    return () => observer.disconnect();
  }, [project?.mode]);

  const viewportObserver = useRef<ResizeObserver | null>(null);
  const viewportRef = useCallback((element: HTMLDivElement | null) => {
    viewportObserver.current?.disconnect();
    viewportObserver.current = null;
    if (!element || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => setViewportWidth(element.clientWidth));
    observer.observe(element);
    viewportObserver.current = observer;
    setViewportWidth(element.clientWidth);
  }, []);

  const bumpHistory = () => setHistoryTick((tick) => tick + 1);
  const seek = useCallback(
    (time: number) => {
      actions.seek(time);
      controller.seek(time);
    },
    [actions, controller],
  );

  useKeyboardShortcuts({
    actions: {
      ...actions,
      undo: () => {
        actions.undo();
        bumpHistory();
      },
      redo: () => {
        actions.redo();
        bumpHistory();
      },
    },
    togglePlayPause: () => controller.togglePlayPause(),
    jkl: (key) => controller.jklShuttle(key),
    stepFrame: (direction) => controller.stepFrame(direction),
    seek,
    currentTime: () => controller.getInfo().currentTime,
  });

  const callbacks: InteractionCallbacks = {
    onSeek: seek,
    onClipMove: (clipId, trackId, position, hint) => actions.moveClip(clipId, trackId, position, hint),
    onClipTrimIn: (clipId, time) => actions.trimIn(clipId, time),
    onClipTrimOut: (clipId, time) => actions.trimOut(clipId, time),
    onClipSelect: (clipId, additive) => actions.selectClip(clipId, additive),
    onClipSplit: (clipId, time) => {
      actions.splitClip(clipId, time);
      bumpHistory();
    },
    onDeselect: () => actions.deselectAll(),
    onZoom: (delta, anchor) => actions.zoom(delta, anchor),
    onScroll: (dx, dy) => actions.scroll(dx, dy),
    onDragStart: () => {
      actions.beginGesture();
      if (controller.getInfo().state === 'playing') {
        controller.pause();
        resumeAfterDrag.current = true;
      }
    },
    onDragEnd: () => {
      actions.endGesture();
      bumpHistory();
      if (resumeAfterDrag.current) {
        resumeAfterDrag.current = false;
        controller.play();
      }
    },
    onPlayheadDragStart: () => setScrubbing(true),
    onPlayheadDragEnd: () => setScrubbing(false),
    onContextMenu: () => undefined,
    onActionBlocked: (message) => blockedToast(() => showToast('danger', message)),
  };

  const standalone = origin === 'standalone';
  const backTo = origin === 'nodeeditor' ? 'nodeeditor' : 'addtask';

  // Handlers read the store when called: memoised panels may hold an older handler.
  const currentProject = () => getEditorStore().project;

  const done = () => {
    const project = currentProject();
    if (!project) return;
    const exported = exportToSegmentData(project);
    completeHandoff({ segments: exported.segments, clips: exported.clips, summary: { ...exported.summary }, studioPlan: null });
    setActiveStudioPlan(null);
    navigateTo(backTo);
  };

  const exportToQueue = () => {
    const project = currentProject();
    if (!project) return;
    const exported = exportToSegmentData(project);
    if (project.mode === 'full') {
      const item: QueueItem = {
        id: `studio-${Date.now()}`,
        inputVideo: exported.clips.original,
        // Beside the first clip: the render refuses an empty output folder.
        outputPath: folderOf(exported.clips.original),
        isPipeline: false,
        status: 'pending',
        progress: 0,
        createdAt: new Date().toISOString(),
        studioPlan: exported.studioPlan as unknown as StudioPlan,
        editedSegments: exported.segments,
        editedClips: exported.clips,
      };
      insertQueueItem(item, { mode: 'queue' });
    } else {
      for (const item of exportToQueueItems(project, '')) insertQueueItem({ ...item, outputPath: folderOf(item.inputVideo) }, { mode: 'queue' });
    }
    actions.setProject(null);
    navigateTo('queue');
  };

  const cancel = () => {
    actions.setProject(null);
    navigateTo(backTo);
  };

  const addQuickEffect = (clipId: string) => {
    const definition = BUILTIN_TAVRO_EFFECT_DEFINITIONS[0];
    const engine = definition?.engines[0];
    if (!definition || !engine) return;
    actions.addEffect(clipId, createEffect(definition.type, engine.key, engine.defaultModel ?? engine.models?.[0] ?? ''));
    bumpHistory();
  };

  const applyEffect = (definition: TavroEffectDefinition, engine: TavroEffectEngine) => {
    const clipId = currentProject()?.selection.clipIds[0];
    if (!clipId) return;
    const plugin = definition.pluginId ? plugins.find((entry) => entry.manifest.id === definition.pluginId) : undefined;
    const effect = plugin
      ? createPluginClipEffect(plugin.manifest)
      : createEffect(definition.type, engine.key, engine.defaultModel ?? engine.models?.[0] ?? engine.key);
    actions.addEffect(clipId, effect);
    bumpHistory();
  };

  // Splitter.
  const full = project?.mode !== 'trim';
  const defaultTimeline = Math.max(LAYOUT.minTimeline, centreHeight * (full ? 0.55 : 0.5));
  const maxTimeline = Math.max(LAYOUT.minTimeline, centreHeight - LAYOUT.minPreview - LAYOUT.splitter);
  const shownTimeline = Math.min(maxTimeline, Math.max(LAYOUT.minTimeline, timelineHeight ?? defaultTimeline));
  const startSplitterDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    const startY = event.clientY;
    const startHeight = shownTimeline;
    let latest = startHeight;
    const move = (moveEvent: PointerEvent) => {
      latest = Math.min(maxTimeline, Math.max(LAYOUT.minTimeline, startHeight + (startY - moveEvent.clientY)));
      if (timelineBoxRef.current) timelineBoxRef.current.style.height = `${latest}px`;
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setTimelineHeight(latest);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  // The timeline follows every edit at once; the panels around it may lag behind a fast drag.
  const settled = deferred ?? project;
  // The file "Export to Queue" makes: a studio render beside the first clip, or each clip's own output beside it.
  const exportTarget = useMemo(() => {
    if (!standalone || !settled) return undefined;
    if (settled.mode !== 'full') return { label: 'Output beside each clip' };
    const exported = exportToSegmentData(settled);
    if (!exported.clips.original) return undefined;
    const facts = studioItemFacts({ inputVideo: exported.clips.original, outputPath: folderOf(exported.clips.original), studioPlan: exported.studioPlan } as unknown as QueueItem);
    return { label: 'Output:', path: facts.outputFile };
  }, [standalone, settled]);
  if (!project || !settled) return <Box data-testid="page-videoeditor" />;

  const selection = project.selection.clipIds.length > 0;
  const sidePanel = (collapsed: boolean, side: 'left' | 'right', children: React.ReactNode) => {
    const width = collapsed ? LAYOUT.collapsedPanel : side === 'left' ? LAYOUT.libraryPanel : LAYOUT.inspectorPanel;
    const toggle = side === 'left' ? () => setLibraryCollapsed((value) => !value) : () => setInspectorCollapsed((value) => !value);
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
          <ActionIcon m={6} size="sm" variant="subtle" aria-label={collapsed ? 'Expand panel' : 'Collapse panel'} onClick={toggle}>
            <Icon size={14} />
          </ActionIcon>
        </Tooltip>
        {!collapsed && children}
      </Box>
    );
  };

  return (
    <Stack gap={0} h="100%" data-testid="page-videoeditor" style={{ minHeight: 0 }}>
      <Toolbar
        activeTool={activeTool}
        onTool={actions.setTool}
        canUndo={actions.history.canUndo()}
        canRedo={actions.history.canRedo()}
        onUndo={() => {
          actions.undo();
          bumpHistory();
        }}
        onRedo={() => {
          actions.redo();
          bumpHistory();
        }}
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
        {full &&
          sidePanel(
            libraryCollapsed,
            'left',
            <>
              <MediaBin assets={project.mediaBin} onAdd={actions.addAsset} onRemove={(id) => { actions.removeAsset(id); bumpHistory(); }} />
              <EffectsPicker hasSelection={selection} plugins={plugins} onChoose={applyEffect} />
            </>,
          )}
        <Box ref={centreRef} style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', minHeight: 0 }}>
          <Box style={{ flex: 1, minHeight: LAYOUT.minPreview }}>
            <Preview project={settled} isPlayheadScrubbing={scrubbing} inspectorShown={full && !inspectorCollapsed} containerRef={setPreviewContainer} />
          </Box>
          <Box
            role="separator"
            aria-orientation="horizontal"
            onPointerDown={startSplitterDrag}
            style={{ height: LAYOUT.splitter, background: 'var(--mantine-color-default-border)', cursor: 'row-resize', position: 'relative' }}
          >
            <Box style={{ position: 'absolute', left: '50%', top: -1, width: 56, height: 3, marginLeft: -28, borderRadius: 2, background: 'var(--mantine-color-dimmed)' }} />
          </Box>
          <Box ref={timelineBoxRef} style={{ height: shownTimeline, flexShrink: 0, minHeight: LAYOUT.minTimeline }}>
            <Timeline
              project={project}
              activeTool={activeTool}
              callbacks={callbacks}
              rendererRef={rendererRef}
              viewportRef={viewportRef}
              onToggleTrack={(trackId, field) => {
                const track = currentProject()?.timeline.tracks.find((entry) => entry.id === trackId);
                if (track) actions.updateTrack(trackId, { [field]: !track[field] });
              }}
              onDropAsset={(assetId, target) => actions.placeAsset(assetId, target.trackId, target.time, target.hint)}
            />
          </Box>
        </Box>
        {full &&
          sidePanel(
            inspectorCollapsed,
            'right',
            <Inspector
              project={settled}
              plugins={plugins}
              onAddEffect={addQuickEffect}
              onRemoveEffect={(clipId, effectId) => {
                actions.removeEffect(clipId, effectId);
                bumpHistory();
              }}
              onUpdateEffect={actions.updateEffect}
            />,
          )}
      </Box>
    </Stack>
  );
}
