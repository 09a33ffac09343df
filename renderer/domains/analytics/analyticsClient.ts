/**
 * Consent-gated usage analytics. Events and page views are handed to the back end, which sends
 * them to the configured analytics service over https; nothing is sent unless an analytics key
 * is configured and the user consented (the settings' `sendPerformanceLogs`, read through the
 * reader `initAnalytics` is given; whether the window is signed in comes from a second reader
 * given there). Until the client is set up, captures wait in bounded lists (the oldest make
 * room); without a configured key they are not kept at all.
 */

import { invokeCommand } from '../../frontendCommandBridge';
import { getShellApi } from '../../services/shell';
import { createStore } from '../../utils/createStore';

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
  /** Which set-up of the client this is: a reset starts another, and a set-up still under way for an earlier one changes nothing. */
  session: symbol;
  transport: AnalyticsTransport;
  initialised: boolean;
  consent: ConsentReader;
  signedIn: SignedInReader;
  /** Set once the set-up found no key: captures are then dropped at once. */
  noKey: boolean;
  optedIn: boolean;
  appVersion: string;
  pendingEvents: ReadonlyArray<{ event: string; properties: AnalyticsProps }>;
  pendingPageviews: readonly string[];
  /** The set-up under way, shared by the callers that start it meanwhile. */
  initialising: Promise<void> | null;
}

const fresh = (transport: AnalyticsTransport): ClientState => ({
  session: Symbol('analytics'),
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

/** The client's state, in memory only. */
const client = createStore<ClientState>(fresh(backendTransport));
const state = (): ClientState => client.get();

/** Changes the state of the set-up `session`; nothing when a reset has started another since. */
function updateSession(session: symbol, patch: Partial<ClientState>): void {
  if (state().session === session) client.update(patch);
}

/** Starts over with another transport (tests). */
export function resetAnalyticsClient(transport: AnalyticsTransport = backendTransport): void {
  client.update(fresh(transport));
}

export function analyticsPendingCounts(): { events: number; pageviews: number } {
  return { events: state().pendingEvents.length, pageviews: state().pendingPageviews.length };
}

const captureEnabled = (): boolean => state().initialised && !state().noKey && state().consent();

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
    signedIn = state().signedIn();
  } catch {
    signedIn = false;
  }
  const sessionId = analyticsSessionId();
  return {
    app_version: state().appVersion,
    platform: analyticsPlatform(),
    build_channel: import.meta.env.DEV ? 'dev' : 'stable',
    session_id: sessionId,
    user_id_present: signedIn,
    telemetry_opt_in: state().consent(),
    // Anonymous: the window's session, never a person.
    distinct_id: sessionId,
  };
}

function hand(event: string, properties: AnalyticsProps): void {
  const record: AnalyticsEvent = { event, properties: { ...baseProperties(), ...properties }, timestamp: new Date().toISOString() };
  state().transport.send([record]).catch(() => undefined);
}

/** The list with `value` added at its end, the oldest dropped beyond the limit. */
function withBounded<T>(list: readonly T[], value: T): T[] {
  const next = [...list, value];
  return next.length > PENDING_LIMIT ? next.slice(next.length - PENDING_LIMIT) : next;
}

function flushEvents(): void {
  if (!captureEnabled()) return;
  for (let pending = state().pendingEvents; pending.length > 0; pending = state().pendingEvents) {
    const [next, ...rest] = pending;
    client.update({ pendingEvents: rest });
    hand(next!.event, next!.properties);
  }
}

function pageviewProps(path: string): AnalyticsProps {
  return { $current_url: `tavro://desktop/${path}`, page_path: `/${path}`, app_surface: 'desktop' };
}

function flushPageviews(): void {
  if (!captureEnabled()) return;
  for (let pending = state().pendingPageviews; pending.length > 0; pending = state().pendingPageviews) {
    const [next, ...rest] = pending;
    client.update({ pendingPageviews: rest });
    hand('$pageview', pageviewProps(next!));
  }
}

/**
 * Sets the client up once; `consent` says whether the user consents and `signedIn` whether the
 * window is signed in (a reader left out keeps the earlier one).
 */
export async function initAnalytics(consent?: ConsentReader, signedIn?: SignedInReader): Promise<void> {
  if (consent) client.update({ consent });
  if (signedIn) client.update({ signedIn });
  if (state().initialised) {
    flushEvents();
    return;
  }
  const underway = state().initialising;
  if (underway) return underway;
  const { session, transport } = state();
  const initialising = (async () => {
    let configured = false;
    try {
      configured = await transport.configured();
    } catch {
      configured = false;
    }
    if (!configured) {
      // No key: nothing will ever drain the lists, so nothing is kept.
      updateSession(session, { noKey: true, pendingEvents: [], pendingPageviews: [] });
      return;
    }
    let appVersion = 'unknown';
    try {
      appVersion = await transport.version();
    } catch {
      appVersion = 'unknown';
    }
    updateSession(session, { appVersion, initialised: true });
    if (state().session !== session) return;
    if (!captureEnabled()) {
      client.update({ optedIn: false });
      return;
    }
    client.update({ optedIn: true });
    flushEvents();
    flushPageviews();
  })().finally(() => updateSession(session, { initialising: null }));
  client.update({ initialising });
  return initialising;
}

export function syncAnalyticsConsent(): void {
  if (!state().initialised) return;
  if (captureEnabled()) {
    client.update({ optedIn: true });
    flushEvents();
    flushPageviews();
  } else {
    client.update({ optedIn: false });
  }
}

export function captureAnalyticsEvent(event: string, properties: AnalyticsProps = {}): void {
  if (!state().initialised) {
    if (!state().noKey) client.update({ pendingEvents: withBounded(state().pendingEvents, { event, properties }) });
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
  if (!state().initialised) {
    if (!state().noKey) client.update({ pendingPageviews: withBounded(state().pendingPageviews, normalized) });
    return;
  }
  if (!captureEnabled()) return;
  hand('$pageview', pageviewProps(normalized));
}
