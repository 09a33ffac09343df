/**
 * Consent-gated usage analytics. Events and page views are handed to the back end, which sends
 * them to the configured analytics service over https; nothing is sent unless an analytics key
 * is configured and the user consented (the settings' `sendPerformanceLogs`, read through the
 * reader `initAnalytics` is given; whether the window is signed in comes from a second reader
 * given there). Until the client is set up, captures wait in bounded lists (the oldest make
 * room); without a configured key they are not kept at all.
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

/** Whether the user consents to analytics now; read before every capture. */
export type ConsentReader = () => boolean;

/** Whether someone is signed in in this window now; read for every event sent. */
export type SignedInReader = () => boolean;

/** How the client reaches the service; replaced in tests. */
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
  signedIn: SignedInReader;
  /** Set once the set-up found no key: captures are then dropped at once. */
  noKey: boolean;
  optedIn: boolean;
  appVersion: string;
  pendingEvents: Array<{ event: string; properties: AnalyticsProps }>;
  pendingPageviews: string[];
  /** The set-up under way, shared by the callers that start it meanwhile. */
  initialising: Promise<void> | null;
}

const fresh = (transport: AnalyticsTransport): ClientState => ({
  transport,
  initialised: false,
  consent: () => false,
  signedIn: () => false,
  noKey: false,
  optedIn: false,
  appVersion: 'unknown',
  pendingEvents: [],
  pendingPageviews: [],
  initialising: null,
});

/** The client's state; a reset puts a fresh one in its place, so a set-up still under way writes only to the old one. */
const client: { state: ClientState } = { state: fresh(backendTransport) };

/** Starts over with another transport (tests). */
export function resetAnalyticsClient(transport: AnalyticsTransport = backendTransport): void {
  client.state = fresh(transport);
}

export function analyticsPendingCounts(): { events: number; pageviews: number } {
  return { events: client.state.pendingEvents.length, pageviews: client.state.pendingPageviews.length };
}

const captureEnabled = (): boolean => client.state.initialised && !client.state.noKey && client.state.consent();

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
    signedIn = client.state.signedIn();
  } catch {
    signedIn = false;
  }
  const sessionId = analyticsSessionId();
  return {
    app_version: client.state.appVersion,
    platform: analyticsPlatform(),
    build_channel: import.meta.env.DEV ? 'dev' : 'stable',
    session_id: sessionId,
    user_id_present: signedIn,
    telemetry_opt_in: client.state.consent(),
    // Anonymous: the window's session, never a person.
    distinct_id: sessionId,
  };
}

function hand(event: string, properties: AnalyticsProps): void {
  const record: AnalyticsEvent = { event, properties: { ...baseProperties(), ...properties }, timestamp: new Date().toISOString() };
  client.state.transport.send([record]).catch(() => undefined);
}

function pushBounded<T>(list: T[], value: T): void {
  list.push(value);
  if (list.length > PENDING_LIMIT) list.splice(0, list.length - PENDING_LIMIT);
}

function flushEvents(): void {
  if (!captureEnabled()) return;
  while (client.state.pendingEvents.length > 0) {
    const next = client.state.pendingEvents.shift()!;
    hand(next.event, next.properties);
  }
}

function pageviewProps(path: string): AnalyticsProps {
  return { $current_url: `tavro://desktop/${path}`, page_path: `/${path}`, app_surface: 'desktop' };
}

function flushPageviews(): void {
  if (!captureEnabled()) return;
  while (client.state.pendingPageviews.length > 0) hand('$pageview', pageviewProps(client.state.pendingPageviews.shift()!));
}

function setOptIn(on: boolean): void {
  client.state.optedIn = on;
}

/**
 * Sets the client up once; `consent` says whether the user consents and `signedIn` whether the
 * window is signed in (a reader left out keeps the earlier one).
 */
export async function initAnalytics(consent?: ConsentReader, signedIn?: SignedInReader): Promise<void> {
  if (consent) client.state.consent = consent;
  if (signedIn) client.state.signedIn = signedIn;
  if (client.state.initialised) {
    flushEvents();
    return;
  }
  if (client.state.initialising) return client.state.initialising;
  const current = client.state;
  current.initialising = (async () => {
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
    current.initialising = null;
  });
  return current.initialising;
}

export function syncAnalyticsConsent(): void {
  if (!client.state.initialised) return;
  if (captureEnabled()) {
    setOptIn(true);
    flushEvents();
    flushPageviews();
  } else {
    setOptIn(false);
  }
}

export function captureAnalyticsEvent(event: string, properties: AnalyticsProps = {}): void {
  if (!client.state.initialised) {
    if (!client.state.noKey) pushBounded(client.state.pendingEvents, { event, properties });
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
  if (!client.state.initialised) {
    if (!client.state.noKey) pushBounded(client.state.pendingPageviews, normalized);
    return;
  }
  if (!captureEnabled()) return;
  hand('$pageview', pageviewProps(normalized));
}
