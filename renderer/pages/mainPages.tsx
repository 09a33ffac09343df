/**
 * The main window's pages by tab. Pages used less often load on first use
 * and are preloaded when the page is idle.
 */

import type { ReactNode } from 'react';
import { loadablePage } from './loadablePage';
import { AddTaskPage } from './AddTask/AddTaskPage';
// Registers how other screens open the studio editor, before the editor itself loads.
import '../domains/studio/services/videoEditorManager';
import { Queue as QueuePage } from './Queue/QueuePage';
import type { TabType } from '../stores/tabs';
import { PRELOAD_FALLBACK_MS } from '../components/frame/frameRules';

const processing = loadablePage(() => import('./Processing/ProcessingPage'));
const hub = loadablePage(() => import('./HubPage'));
const models = loadablePage(() => import('./Models/ModelsPage'));
const settings = loadablePage(() => import('./SettingsPage'));
const dependencies = loadablePage(() => import('./DependenciesPage'));
const terminal = loadablePage(() => import('./TerminalPage'));
const videoEditor = loadablePage(() => import('./VideoEditor/VideoEditorPage'));
const nodeEditor = loadablePage(() => import('./NodeEditor/NodeEditorPage'));
const dockedTerminal = loadablePage(async () => ({ default: (await import('./RunTerminal')).RunTerminal }));
const PRELOADS = [videoEditor, nodeEditor, processing, hub, models, settings, dependencies, terminal, dockedTerminal];

export const ProcessingPage = processing.Page;
const HubPage = hub.Page;
const ModelsPage = models.Page;
const SettingsPage = settings.Page;
const DependenciesPage = dependencies.Page;
const TerminalPage = terminal.Page;
const VideoEditorPage = videoEditor.Page;
const NodeEditorPage = nodeEditor.Page;
export const DockedTerminal = dockedTerminal.Page;

const OPENED_BY_TAB: Partial<Record<TabType, { open: () => void }>> = {
  videoeditor: videoEditor,
  nodeeditor: nodeEditor,
  models,
  hub,
  settings,
  dependencies,
  terminal,
};

/** Starts what the page of `tab` does as the window switches to it, before the page is drawn. */
export function openingPage(tab: TabType): void {
  OPENED_BY_TAB[tab]?.open();
}

export function pageFor(tab: TabType): ReactNode {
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

/** Loads the lazily loaded pages once the page is idle; the answer cancels what has not started. */
export function preloadPagesWhenIdle(): () => void {
  const preload = () => PRELOADS.forEach((page) => void page.load().catch(() => undefined));
  const idleWindow = window as Window & {
    requestIdleCallback?: (callback: () => void) => number;
    cancelIdleCallback?: (handle: number) => void;
  };
  if (typeof idleWindow.requestIdleCallback === 'function') {
    const handle = idleWindow.requestIdleCallback(preload);
    return () => idleWindow.cancelIdleCallback?.(handle);
  }
  const timer = setTimeout(preload, PRELOAD_FALLBACK_MS);
  return () => clearTimeout(timer);
}
