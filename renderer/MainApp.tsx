import './app/providers/kitStyles';
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { DockedTerminal, openingPage, pageFor, preloadPagesWhenIdle, ProcessingPage } from './pages/mainPages';
import { MediaInfoColumn } from './components/frame/MediaInfoColumn';
import { ProgressBar } from './components/frame/ProgressBar';
import { Sidebar } from './components/frame/Sidebar';
import { pageTabOf, showsDockedTerminal } from './components/frame/frameRules';
import { useProcessingIndicator } from './components/frame/useProcessingIndicator';
import { keepWindowSession, restoreWindowSession } from './components/frame/windowSession';
import { ProcessingProgressBar } from './components/processing/ProcessingProgressBar';
import { TitleBar } from './components/titlebar/TitleBar';
import { ToastManager } from './components/ToastManager';
import { UpdateNotification } from './domains/updater/UpdateNotification';
import { installCloudBenchmarks, recoverPersistedCloudJobOnStartup } from './domains/processing/cloud';
import { ProcessingTelemetry } from './domains/processing/telemetry/ProcessingTelemetry';
import { getNavigationState, subscribeNavigation, updateNavigation } from './stores/navigationStore';
import { getSettings } from './domains/settings/settingsStore';
import { captureDesktopPageview } from './domains/analytics/analyticsClient';
import type { TabType } from './stores/tabs';
import { openEditorFromTabBar } from './domains/studio/services/videoEditorManager';
import { installLivePreview } from './domains/livePreview';

// The processing page draws the running job's preview frames through the live-preview client.
installLivePreview();

// Parts of the frame that take nothing from it, made once: the frame draws again as the running
// item's progress moves, and an element it was given before is not drawn again.
const PROCESSING_PAGE = <ProcessingPage />;
const DOCKED_TERMINAL = <DockedTerminal isMinimized />;
const NOTICES = (
  <>
    <ToastManager />
    <UpdateNotification />
  </>
);

/** The working window: title bar, sidebar, one page per tab, docked terminal and progress. */
export function MainApp() {
  const [tab, setTab] = useState<string>('addtask');
  const [projectPath, setProjectPath] = useState('');
  // A switch to another tab starts what its page does as it opens (its first requests) before the
  // window draws it.
  const shownTab = useRef(tab);
  const showTab = useCallback((next: string) => {
    if (next !== shownTab.current) {
      shownTab.current = next;
      openingPage(pageTabOf(next));
    }
    setTab(next);
  }, []);

  // Start: restore the open project's session and the last tab, then keep saving and preload the other pages.
  useEffect(() => {
    getSettings();
    // The navigation record is read once, before the project's session can change it.
    const { currentTab } = getNavigationState();
    const project = restoreWindowSession();
    if (project) setProjectPath(project);
    // A cloud job left running by the previous session is followed to its end; nobody waits for it.
    installCloudBenchmarks();
    void recoverPersistedCloudJobOnStartup();
    if (currentTab) showTab(currentTab);
    const stopSession = keepWindowSession();
    const cancelPreload = preloadPagesWhenIdle();
    return () => {
      stopSession();
      cancelPreload();
    };
  }, [showTab]);

  // Follows the queue once the start has stopped the items a previous run left processing.
  const indicator = useProcessingIndicator();

  // Every shown tab is remembered and counts as a page view.
  useEffect(() => {
    updateNavigation({ currentTab: tab });
    captureDesktopPageview(`main/${tab}`);
  }, [tab]);

  // Other parts of the page move the user with the navigation store.
  useEffect(
    () =>
      subscribeNavigation((state) => {
        if (state.currentTab) showTab(state.currentTab);
      }),
    [showTab],
  );

  const onTabChange = useCallback((next: TabType) => {
    if (next === 'videoeditor') openEditorFromTabBar();
    showTab(next);
  }, [showTab]);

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
    <>
      <ProcessingTelemetry />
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
                    {PROCESSING_PAGE}
                  </div>
                </Suspense>
              </div>
            )}
            {showsDockedTerminal(pageTab) && (
              <div className="tavro-docked-terminal">
                <Suspense fallback={<div className="tavro-docked-filler" />}>
                  {DOCKED_TERMINAL}
                </Suspense>
              </div>
            )}
          </main>
          {pageTab === 'addtask' && <MediaInfoColumn />}
        </div>
        {isProcessing && <ProgressBar bottomOffset={-5} isProcessing />}
        {NOTICES}
      </div>
    </>
  );
}
