/**
 * The main window's pages by tab. Pages used less often load on first use
 * and are preloaded when the page is idle.
 */

import { lazy, type ReactNode } from 'react';
import { AddTaskPage } from './AddTask/AddTaskPage';
// Registers how other screens open the studio editor, before the editor itself loads.
import '../domains/studio/services/videoEditorManager';
import { Queue as QueuePage } from './Queue/QueuePage';
import type { TabType } from '../stores/tabs';
import { PRELOAD_FALLBACK_MS } from '../components/frame/frameRules';

const loadProcessing = () => import('./Processing/ProcessingPage');
const loadHub = () => import('./HubPage');
const loadModels = () => import('./Models/ModelsPage');
const loadSettings = () => import('./SettingsPage');
const loadDependencies = () => import('./DependenciesPage');
const loadTerminal = () => import('./TerminalPage');
const loadVideoEditor = () => import('./VideoEditor/VideoEditorPage');
const loadNodeEditor = () => import('./NodeEditor/NodeEditorPage');
const loadDockedTerminal = () => import('./RunTerminal').then((module) => ({ default: module.RunTerminal }));
const PRELOADS = [loadVideoEditor, loadNodeEditor, loadProcessing, loadHub, loadModels, loadSettings, loadDependencies, loadTerminal, loadDockedTerminal];

export const ProcessingPage = lazy(loadProcessing);
const HubPage = lazy(loadHub);
const ModelsPage = lazy(loadModels);
const SettingsPage = lazy(loadSettings);
const DependenciesPage = lazy(loadDependencies);
const TerminalPage = lazy(loadTerminal);
const VideoEditorPage = lazy(loadVideoEditor);
const NodeEditorPage = lazy(loadNodeEditor);
export const DockedTerminal = lazy(loadDockedTerminal);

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
  const preload = () => PRELOADS.forEach((load) => void load().catch(() => undefined));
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
