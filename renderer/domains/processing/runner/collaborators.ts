/**
 * Services of neighbouring parts of the application that the queue run
 * reports to: presence texts, usage analytics, processing profiles. Each is a
 * replaceable seam, held in one store; until its owner installs an
 * implementation the defaults below apply (no presence, no analytics, no
 * profiles).
 */

import { createStore } from '../../../utils/createStore';

export interface PresenceService {
  queueRunStarted(itemCount: number): void;
  queueItem(item: unknown, step?: { pipelineStep: number; pipelineTotal: number }): void;
  studioExport(): void;
  idle(): void;
}

export interface QueueAnalytics {
  jobStarted(item: unknown): void;
  jobCompleted(item: unknown, durationMs: number): void;
  jobCancelled(item: unknown, durationMs: number, reason: string): void;
  jobFailed(item: unknown, durationMs: number, phase: string, message: string): void;
}

export interface ProcessingProfile {
  id: string;
  name?: string;
  type?: string;
  [field: string]: unknown;
}

export interface ProfileLookup {
  getProfile(id: string): ProcessingProfile | undefined;
  getDefaultProfile(type: string): ProcessingProfile | undefined;
  listProfiles(): ProcessingProfile[];
}

const noPresence: PresenceService = {
  queueRunStarted: () => undefined,
  queueItem: () => undefined,
  studioExport: () => undefined,
  idle: () => undefined,
};

const noAnalytics: QueueAnalytics = {
  jobStarted: () => undefined,
  jobCompleted: () => undefined,
  jobCancelled: () => undefined,
  jobFailed: () => undefined,
};

const noProfiles: ProfileLookup = {
  getProfile: () => undefined,
  getDefaultProfile: () => undefined,
  listProfiles: () => [],
};

export interface Collaborators {
  presence: PresenceService;
  analytics: QueueAnalytics;
  profiles: ProfileLookup;
}

const installedCollaborators = createStore<Collaborators>({ presence: noPresence, analytics: noAnalytics, profiles: noProfiles });

/** Installs the owners' implementations (at start-up); what is not given stays as it was. */
export function installCollaborators(implementations: Partial<Collaborators>): void {
  installedCollaborators.update(implementations);
}

/** The installed implementations, read at each report. */
export const collaborators: Readonly<Collaborators> = {
  get presence() {
    return installedCollaborators.get().presence;
  },
  get analytics() {
    return installedCollaborators.get().analytics;
  },
  get profiles() {
    return installedCollaborators.get().profiles;
  },
};

/** Runs a report and keeps its failure away from the queue run. */
export function report(action: () => void): void {
  try {
    action();
  } catch (error) {
    console.error('[QueueProcessor] Report failed:', error);
  }
}
