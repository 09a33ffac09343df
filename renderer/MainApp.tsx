import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { MediaInfoColumn } from './components/frame/MediaInfoColumn';
import { ProgressBar } from './components/frame/ProgressBar';
import { Sidebar } from './components/frame/Sidebar';
import {
  AUTOSAVE_INTERVAL_MS,
  pageTabOf,
  PRELOAD_FALLBACK_MS,
  recoveredItemsLine,
  showsDockedTerminal,
} from './components/frame/frameRules';
import { ProcessingProgressBar } from './components/processing/ProcessingProgressBar';
import { TitleBar } from './components/titlebar/TitleBar';
import { ToastManager } from './components/ToastManager';
import { ProcessingTelemetryProvider } from './domains/processing/telemetry/ProcessingTelemetryProvider';
import { AddTaskPage } from './pages/AddTask/AddTaskPage';
import { ModelsPage, NodeEditorPage, VideoEditorPage } from './pages/placeholderPages';
import { Queue as QueuePage } from './pages/Queue/QueuePage';
import { isQueueProcessing, STOP_EVENT } from './domains/processing/queue/runningWork';
import { projectDataManager } from './domains/projects/projectDataManager';
import { emitEvent } from './services/shell';
import { getNavigationState, subscribeNavigation, updateNavigation } from './stores/navigationStore';
import { findProcessingItem, getQueueState, normalizeStaleProcessingOnStartup, subscribeQueue } from './domains/processing/queue/queueStore';
import { getSettings } from './stores/settingsStore';
import type { TabType } from './stores/tabs';
import { appendTerminalLog } from './stores/terminalStore';

// Pages used less often load on first use and are preloaded when the page is idle.
const loadProcessing = () => import('./pages/Processing/ProcessingPage');
const loadHub = () => import('./pages/HubPage');
const loadSettings = () => import('./pages/SettingsPage');
const loadDependencies = () => import('./pages/DependenciesPage');
const loadTerminal = () => import('./pages/TerminalPage');
const loadDockedTerminal = () => import('./components/terminal/Terminal').then((module) => ({ default: module.Terminal }));
const PRELOADS = [loadProcessing, loadHub, loadSettings, loadDependencies, loadTerminal, loadDockedTerminal];

const ProcessingPage = lazy(loadProcessing);
const HubPage = lazy(loadHub);
const SettingsPage = lazy(loadSettings);
const DependenciesPage = lazy(loadDependencies);
const TerminalPage = lazy(loadTerminal);
const DockedTerminal = lazy(loadDockedTerminal);

function pageFor(tab: TabType): ReactNode {
  switch (tab) {
    case 'videoeditor':
      return <VideoEditorPage />;
    case 'nodeeditor':
      return <NodeEditorPage />;
    case 'models':
      return <ModelsPage />;
    case 'queue':
      return <QueuePage />;
    case 'hub':
      return <HubPage />;
    case 'settings':
      return <SettingsPage />;
    case 'dependencies':
      return <DependenciesPage />;
    case 'terminal':
      return <TerminalPage />;
    case 'processing':
      return null;
    default:
      return <AddTaskPage />;
  }
}

function saveOpenProject(): void {
  const { currentProject } = getNavigationState();
  if (!currentProject) return;
  try {
    projectDataManager.saveSessionToProject(currentProject);
  } catch (error) {
    console.error('Failed to save project session:', error);
  }
}

/** Before the page goes away: save the session, and ask first while a job runs. */
function onBeforeUnload(event: BeforeUnloadEvent): void {
  saveOpenProject();
  if (isQueueProcessing()) {
    event.preventDefault();
    event.returnValue = '';
  }
}

/** The page is going away with a job still running: end it, so that no job runs without a page. */
function onPageHide(): void {
  if (isQueueProcessing()) emitEvent(STOP_EVENT).catch(() => undefined);
}

interface ProcessingIndicator {
  isProcessing: boolean;
  progress: number;
}

function readIndicator(): ProcessingIndicator {
  const item = findProcessingItem(getQueueState().items);
  return { isProcessing: item !== undefined, progress: item ? Number(item.progress ?? 0) || 0 : 0 };
}

/** The working window: title bar, sidebar, one page per tab, docked terminal and progress. */
export function MainApp() {
  const [tab, setTab] = useState<string>('addtask');
  const [projectPath, setProjectPath] = useState('');
  const [indicator, setIndicator] = useState<ProcessingIndicator>({ isProcessing: false, progress: 0 });
  const indicatorRef = useRef(indicator);

  // Start: restore the open project's session and the last tab, then keep saving.
  useEffect(() => {
    getSettings();
    const navigation = getNavigationState();
    if (navigation.currentProject) {
      setProjectPath(navigation.currentProject);
      try {
        projectDataManager.loadProjectToSession(navigation.currentProject, { preserveRuntimeQueueState: true });
      } catch (error) {
        console.error('Failed to restore project session:', error);
      }
    }
    const recovered = normalizeStaleProcessingOnStartup();
    if (recovered > 0) appendTerminalLog(recoveredItemsLine(recovered));
    if (navigation.currentTab) setTab(navigation.currentTab);

    const autosave = setInterval(saveOpenProject, AUTOSAVE_INTERVAL_MS);
    window.addEventListener('beforeunload', onBeforeUnload);
    window.addEventListener('pagehide', onPageHide);

    const refreshIndicator = () => {
      const next = readIndicator();
      const previous = indicatorRef.current;
      if (next.isProcessing === previous.isProcessing && next.progress === previous.progress) return;
      indicatorRef.current = next;
      setIndicator(next);
    };
    refreshIndicator();
    const stopQueue = subscribeQueue(refreshIndicator);

    const preload = () => PRELOADS.forEach((load) => void load().catch(() => undefined));
    const idleWindow = window as Window & {
      requestIdleCallback?: (callback: () => void) => number;
      cancelIdleCallback?: (handle: number) => void;
    };
    let cancelPreload: () => void;
    if (typeof idleWindow.requestIdleCallback === 'function') {
      const handle = idleWindow.requestIdleCallback(preload);
      cancelPreload = () => idleWindow.cancelIdleCallback?.(handle);
    } else {
      const timer = setTimeout(preload, PRELOAD_FALLBACK_MS);
      cancelPreload = () => clearTimeout(timer);
    }

    return () => {
      clearInterval(autosave);
      window.removeEventListener('beforeunload', onBeforeUnload);
      window.removeEventListener('pagehide', onPageHide);
      stopQueue();
      cancelPreload();
    };
  }, []);

  // Every shown tab is remembered.
  useEffect(() => {
    updateNavigation({ currentTab: tab });
  }, [tab]);

  // Other parts of the page move the user with the navigation store.
  useEffect(
    () =>
      subscribeNavigation((state) => {
        if (state.currentTab) setTab(state.currentTab);
      }),
    [],
  );

  const onTabChange = useCallback((next: TabType) => setTab(next), []);

  const pageTab = pageTabOf(tab);
  const page = useMemo(() => {
    try {
      return pageFor(pageTab);
    } catch (error) {
      return <div className="tavro-page-error">Error rendering content: {error instanceof Error ? error.message : String(error)}</div>;
    }
  }, [pageTab]);

  const { isProcessing, progress } = indicator;
  const onProcessingTab = pageTab === 'processing';

  return (
    <ProcessingTelemetryProvider>
      <div className="tavro-frame" data-processing={isProcessing} data-testid="main-frame" data-tab={pageTab}>
        <TitleBar projectPath={projectPath} currentTab={pageTab} onTabChange={onTabChange} />
        <ProcessingProgressBar progress={progress} isProcessing={isProcessing} />
        <div className="tavro-frame-body">
          <Sidebar currentTab={pageTab} onTabChange={onTabChange} />
          <main className="tavro-main-column">
            <div className="tavro-page-area" hidden={onProcessingTab}>
              <Suspense fallback={<div className="tavro-page-filler" />}>{page}</Suspense>
            </div>
            {(isProcessing || onProcessingTab) && (
              <div className="tavro-processing-layer" hidden={!onProcessingTab}>
                <Suspense fallback={<div className="tavro-page-filler" />}>
                  <div className="tavro-page-fill" data-testid="page-processing">
                    <ProcessingPage />
                  </div>
                </Suspense>
              </div>
            )}
            {showsDockedTerminal(pageTab) && (
              <div className="tavro-docked-terminal">
                <Suspense fallback={<div className="tavro-docked-filler" />}>
                  <DockedTerminal isMinimized />
                </Suspense>
              </div>
            )}
          </main>
          {pageTab === 'addtask' && <MediaInfoColumn />}
        </div>
        {isProcessing && <ProgressBar bottomOffset={-5} isProcessing />}
        <ToastManager />
      </div>
    </ProcessingTelemetryProvider>
  );
}
