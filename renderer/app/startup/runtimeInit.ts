/** Start-up work of both pages that the first paint does not need. */

import { installModelLibrary } from '../../domains/models/modelLibrary';
import { installHub } from '../../domains/hub/installHub';
import { discordQueuePresence } from '../../domains/presence/discordQueuePresence';
import { installCollaborators } from '../../domains/processing/runner/collaborators';
import { initDiscordRpc } from '../../domains/presence/discordRpcService';
import { bundledModelProbeCache } from '../../domains/models/bundledModels';
import { getSettings, settingsState } from '../../domains/settings/settingsStore';
import { initAnalytics } from '../../domains/analytics/analyticsClient';
import { readTelemetryConsent } from '../../domains/settings/telemetryConsent';
import { connectSignIn, sessionSignedIn } from './signInSources';
import { queueAnalytics, trackQueueJobAdded } from '../../domains/analytics/tracking';
import { setQueueJobAddedReporter } from '../../domains/processing/queue/queueStore';

export const IDLE_LIMIT_MS = 2000;
const MODEL_WARMUP_IDLE_LIMIT_MS = 4000;
const TIMER_FALLBACK_MAX_MS = 300;

type IdleWindow = Window & {
  requestIdleCallback?: (callback: () => void, options?: { timeout: number }) => number;
};

/** Runs the task when the page is idle, at the latest after `limitMs`. */
export function runWhenIdle(task: () => void, limitMs = IDLE_LIMIT_MS): void {
  if (typeof window === 'undefined') {
    task();
    return;
  }
  const idleWindow = window as IdleWindow;
  if (typeof idleWindow.requestIdleCallback === 'function') {
    idleWindow.requestIdleCallback(task, { timeout: limitMs });
  } else {
    setTimeout(task, Math.min(limitMs, TIMER_FALLBACK_MAX_MS));
  }
}

/** Loads the queue processor's module (which makes its one instance) and makes it reachable from the page. */
export async function attachQueueProcessor(): Promise<void> {
  try {
    const module = await import('../../domains/processing/queue/QueueProcessor');
    module.attachQueueProcessor();
  } catch (error) {
    console.error('Failed to attach the queue processor', error);
  }
}

/** Usage analytics of the page: set up without waiting; the queue reports to it. */
function startAnalytics(): void {
  installCollaborators({ analytics: queueAnalytics });
  setQueueJobAddedReporter(trackQueueJobAdded);
  void initAnalytics(readTelemetryConsent, sessionSignedIn);
}

export function initializeMainRuntime(): void {
  // Load the settings now, so that their load and migration happen before any screen reads them.
  getSettings();
  startAnalytics();
  installModelLibrary();
  // The hub's catalog behind the plug-in update check, and the community engines behind the pickers.
  installHub();
  // The queue's work shows as the Discord presence; only the main page connects it.
  installCollaborators({ presence: discordQueuePresence });
  runWhenIdle(() => void attachQueueProcessor(), IDLE_LIMIT_MS);
  runWhenIdle(() => initDiscordRpc(settingsState), IDLE_LIMIT_MS);
  // The runtime folder's model files and scales, refreshed once the page has settled.
  runWhenIdle(() => bundledModelProbeCache.warmUp(), MODEL_WARMUP_IDLE_LIMIT_MS);
}

export function initializeWelcomeRuntime(): void {
  // Before the queue processor attaches: the cloud jobs it runs call the backend database.
  connectSignIn();
  startAnalytics();
  runWhenIdle(() => void attachQueueProcessor(), IDLE_LIMIT_MS);
}
