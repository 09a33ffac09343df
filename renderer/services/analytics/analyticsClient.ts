/**
 * Consent-gated usage analytics. Events and page views are handed to the back end, which sends
 * them to the configured analytics service over https; nothing is sent unless an analytics key
 * is configured and the user consented (the settings' `sendPerformanceLogs`, read through the
 * reader `initAnalytics` is given). Until the client is set up,
 * captures wait in bounded lists (the oldest make room); without a configured key they are
 * not kept at all.
 */

import { invokeCommand } from '../../frontendCommandBridge';
import { getShellApi } from '../shell';

export const SESSION_ID_KEY = 'tavro_analytics_session_id';
export const PENDING_LIMIT = 200;

export type AnalyticsProps = Record<string, string | number | boolean | null>;

export interface AnalyticsEvent {
  event: string;
  properties: AnalyticsProps;
  timestamp: string;
}

/** How the client reaches the service; replaced in tests. */
/** Whether the user consents to analytics now; read before every capture. */
export type ConsentReader = () => boolean;

export interface AnalyticsTransport {
  /** Whether an analytics key is configured. */
  configured(): Promise<boolean>;
  send(events: AnalyticsEvent[]): Promise<void>;
  version(): Promise<string>;
}

export const backendTransport: AnalyticsTransport = {
  configured: async () => Boolean(((await invokeCommand('analytics_status')) as { configured?: boolean } | null)?.configured),
  send: async (events) => {
    await invokeCommand('send_analytics_events', { events });
  },
  version: async () => {
    const api = getShellApi();
    if (!api) throw new Error('no shell');
    return api.app.getVersion();
  },
};

interface ClientState {
  transport: AnalyticsTransport;
  initialised: boolean;
  consent: ConsentReader;
  /** Set once the set-up found no key: captures are then dropped at once. */
  noKey: boolean;
  optedIn: boolean;
  appVersion: string;
  pendingEvents: Array<{ event: string; properties: AnalyticsProps }>;
  pendingPageviews: string[];
}

const fresh = (transport: AnalyticsTransport): ClientState => ({
  transport,
  initialised: false,
  consent: () => false,
  noKey: false,
  optedIn: false,
  appVersion: 'unknown',
  pendingEvents: [],
  pendingPageviews: [],
});

let state: ClientState = fresh(backendTransport);

/** Starts over with another transport (tests). */
export function resetAnalyticsClient(transport: AnalyticsTransport = backendTransport): void {
  state = fresh(transport);
}

export function analyticsPendingCounts(): { events: number; pageviews: number } {
  return { events: state.pendingEvents.length, pageviews: state.pendingPageviews.length };
}

const captureEnabled = (): boolean => state.initialised && !state.noKey && state.consent();

function randomId(): string {
  const c = typeof globalThis.crypto !== 'undefined' ? globalThis.crypto : undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `session-${Date.now()}`;
}

export function analyticsSessionId(): string {
  try {
    let id = window.sessionStorage.getItem(SESSION_ID_KEY);
    if (!id) {
      id = randomId();
      window.sessionStorage.setItem(SESSION_ID_KEY, id);
    }
    return id;
  } catch {
    return randomId();
  }
}

export function analyticsPlatform(): string {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  const text = ((nav?.userAgent || nav?.platform) ?? '').toLowerCase();
  if (text.includes('mac')) return 'macos';
  if (text.includes('win')) return 'windows';
  if (text.includes('linux')) return 'linux';
  return 'unknown';
}

function baseProperties(): AnalyticsProps {
  let signedIn = false;
  try {
    signedIn = Boolean(window.sessionStorage.getItem('auth_id_token'));
  } catch {
    signedIn = false;
  }
  const sessionId = analyticsSessionId();
  return {
    app_version: state.appVersion,
    platform: analyticsPlatform(),
    build_channel: import.meta.env.DEV ? 'dev' : 'stable',
    session_id: sessionId,
    user_id_present: signedIn,
    telemetry_opt_in: state.consent(),
    // Anonymous: the window's session, never a person.
    distinct_id: sessionId,
  };
}

function hand(event: string, properties: AnalyticsProps): void {
  const record: AnalyticsEvent = { event, properties: { ...baseProperties(), ...properties }, timestamp: new Date().toISOString() };
  state.transport.send([record]).catch(() => undefined);
}

function pushBounded<T>(list: T[], value: T): void {
  list.push(value);
  if (list.length > PENDING_LIMIT) list.splice(0, list.length - PENDING_LIMIT);
}

function flushEvents(): void {
  if (!captureEnabled()) return;
  while (state.pendingEvents.length > 0) {
    const next = state.pendingEvents.shift()!;
    hand(next.event, next.properties);
  }
}

function pageviewProps(path: string): AnalyticsProps {
  return { $current_url: `tavro://desktop/${path}`, page_path: `/${path}`, app_surface: 'desktop' };
}

function flushPageviews(): void {
  if (!captureEnabled()) return;
  while (state.pendingPageviews.length > 0) hand('$pageview', pageviewProps(state.pendingPageviews.shift()!));
}

function setOptIn(on: boolean): void {
  state.optedIn = on;
}

let initialising: Promise<void> | null = null;

/** Sets the client up once; `consent` says whether the user consents (without it, the earlier reader stays). */
export async function initAnalytics(consent?: ConsentReader): Promise<void> {
  if (consent) state.consent = consent;
  if (state.initialised) {
    flushEvents();
    return;
  }
  if (initialising) return initialising;
  const current = state;
  initialising = (async () => {
    let configured = false;
    try {
      configured = await current.transport.configured();
    } catch {
      configured = false;
    }
    if (!configured) {
      // No key: nothing will ever drain the lists, so nothing is kept.
      current.noKey = true;
      current.pendingEvents = [];
      current.pendingPageviews = [];
      return;
    }
    try {
      current.appVersion = await current.transport.version();
    } catch {
      current.appVersion = 'unknown';
    }
    current.initialised = true;
    if (!captureEnabled()) {
      setOptIn(false);
      return;
    }
    setOptIn(true);
    flushEvents();
    flushPageviews();
  })().finally(() => {
    initialising = null;
  });
  return initialising;
}

export function syncAnalyticsConsent(): void {
  if (!state.initialised) return;
  if (captureEnabled()) {
    setOptIn(true);
    flushEvents();
    flushPageviews();
  } else {
    setOptIn(false);
  }
}

export function captureAnalyticsEvent(event: string, properties: AnalyticsProps = {}): void {
  if (!state.initialised) {
    if (!state.noKey) pushBounded(state.pendingEvents, { event, properties });
    return;
  }
  if (!captureEnabled()) return;
  hand(event, properties);
}

export function normalizePagePath(path: string): string {
  const trimmed = path.trim().replace(/^\/+/, '');
  return trimmed === '' ? 'main/addtask' : trimmed;
}

export function captureDesktopPageview(path: string): void {
  const normalized = normalizePagePath(path);
  if (!state.initialised) {
    if (!state.noKey) pushBounded(state.pendingPageviews, normalized);
    return;
  }
  if (!captureEnabled()) return;
  hand('$pageview', pageviewProps(normalized));
}
