// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS, getSettings, updateSettings } from '../settings/settingsStore';
import {
  analyticsPendingCounts,
  captureAnalyticsEvent,
  captureDesktopPageview,
  initAnalytics,
  PENDING_LIMIT,
  resetAnalyticsClient,
  type AnalyticsEvent,
  type AnalyticsTransport,
} from './analyticsClient';
import { bucketDurationSeconds, bucketEstimatedCost, bucketResolution, bucketSettingValue, summarizeErrorCode } from './redaction';
import { readTelemetryConsent, setTelemetryConsent } from '../settings/telemetryConsent';
import { FIRST_OUTPUT_KEY, trackQueueJobAdded, trackQueueJobCompleted } from './tracking';

describe('redaction buckets', () => {
  it.each([
    ['1279x720', 'sd'],
    ['1280x720', 'hd'],
    [' 1920 X 1080 ', 'fhd'],
    ['2560x1440', 'qhd'],
    ['3840x2160', 'uhd'],
    ['0x720', 'unknown'],
    ['no numbers', 'unknown'],
    ['', 'unknown'],
  ])('resolution %j is %s', (size, bucket) => expect(bucketResolution(size)).toBe(bucket));

  it.each([
    [59.9, 'short'],
    [60, 'medium'],
    [299, 'medium'],
    [1199, 'long'],
    [1200, 'xlong'],
    [0, 'unknown'],
    [-3, 'unknown'],
    [Number.NaN, 'unknown'],
    [undefined, 'unknown'],
  ])('duration %s s is %s', (seconds, bucket) => expect(bucketDurationSeconds(seconds)).toBe(bucket));

  it.each([
    [4.9, 'low'],
    [5, 'medium'],
    [20, 'high'],
    [0, 'unknown'],
  ])('cost of %s minutes is %s', (minutes, bucket) => expect(bucketEstimatedCost(minutes)).toBe(bucket));

  it.each([
    [new Error('Request timeout'), 'timeout'],
    [new Error('network cancelled by user'), 'cancelled'],
    ['Network unreachable', 'network_error'],
    [{ message: 'boom' }, 'unknown_error'],
    [undefined, 'unknown_error'],
  ])('error %j is %s', (error, code) => expect(summarizeErrorCode(error)).toBe(code));

  it.each([
    [true, 'enabled'],
    [false, 'disabled'],
    [Number.POSITIVE_INFINITY, 'nan'],
    [0, 'zero'],
    [0.5, 'small'],
    [1, 'small'],
    [-5, 'medium'],
    [10, 'medium'],
    [11, 'large'],
    ['x', 'set'],
    ['', 'empty'],
    [null, 'unset'],
    [undefined, 'unset'],
    [[1], 'present'],
  ])('setting value %j is %s', (value, bucket) => expect(bucketSettingValue(value)).toBe(bucket));
});

function fakeTransport(configured = true) {
  const sent: AnalyticsEvent[] = [];
  const transport: AnalyticsTransport = {
    configured: vi.fn(async () => configured),
    send: vi.fn(async (events: AnalyticsEvent[]) => void sent.push(...events)),
    version: vi.fn(async () => '0.7.97'),
  };
  return { transport, sent, names: () => sent.map((e) => e.event) };
}

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  updateSettings({ ...DEFAULT_SETTINGS });
});
afterEach(() => resetAnalyticsClient());

describe('analytics client', () => {
  it('sends nothing without consent, yet marks the first output so a later opt-in never reports it', async () => {
    const t = fakeTransport();
    resetAnalyticsClient(t.transport);
    await initAnalytics(readTelemetryConsent);
    trackQueueJobAdded({ type: 'upscaling', dimensions: '1920x1080', duration: 30 }, 'queue');
    trackQueueJobCompleted({ type: 'upscaling' }, Date.now() - 50);
    captureDesktopPageview('main/queue');
    expect(t.sent).toEqual([]);
    expect(window.localStorage.getItem(FIRST_OUTPUT_KEY)).toBe('1');
    setTelemetryConsent(true);
    trackQueueJobCompleted({ type: 'upscaling' }, Date.now() - 50);
    expect(t.names()).toEqual(['settings.changed', 'queue.job_completed']);
  });

  it('queues captures made before set-up and sends them with the base properties of the moment they go out', async () => {
    const t = fakeTransport();
    resetAnalyticsClient(t.transport);
    updateSettings({ sendPerformanceLogs: true });
    trackQueueJobAdded({ isPipeline: true, useModal: true, dimensions: '/home/me/secret 3840x2160.mp4', duration: '400' }, 'process_now');
    captureDesktopPageview('//main/queue ');
    expect(t.sent).toEqual([]);
    await initAnalytics(readTelemetryConsent);
    expect(t.names()).toEqual(['queue.job_added', '$pageview']);
    const [added, view] = t.sent;
    expect(added!.properties).toMatchObject({
      job_type: 'pipeline',
      execution_mode: 'cloud',
      source_resolution_bucket: 'uhd',
      duration_bucket_s: 'long',
      insertion_mode: 'process_now',
      app_version: '0.7.97',
      telemetry_opt_in: true,
    });
    expect(JSON.stringify(added)).not.toContain('secret');
    expect(view!.properties).toMatchObject({ $current_url: 'tavro://desktop/main/queue', page_path: '/main/queue', app_surface: 'desktop' });
  });

  it('holds captures while consent is off and sends them after an opt-in later in the page', async () => {
    const t = fakeTransport();
    resetAnalyticsClient(t.transport);
    captureAnalyticsEvent('early.event');
    await initAnalytics(readTelemetryConsent);
    expect(t.sent).toEqual([]);
    captureAnalyticsEvent('dropped.event');
    setTelemetryConsent(true);
    expect(t.names()).toEqual(['early.event', 'settings.changed']);
    expect(t.sent[1]!.properties).toMatchObject({ setting_key: 'sendPerformanceLogs', old_value_bucket: 'disabled', new_value_bucket: 'enabled', scope: 'global' });
  });

  it('reports the switch-off while still allowed and nothing after it', async () => {
    const t = fakeTransport();
    resetAnalyticsClient(t.transport);
    updateSettings({ sendPerformanceLogs: true });
    await initAnalytics(readTelemetryConsent);
    setTelemetryConsent(false);
    captureAnalyticsEvent('after.off');
    captureDesktopPageview('main/settings');
    expect(t.names()).toEqual(['settings.changed']);
    expect(t.sent[0]!.properties).toMatchObject({ old_value_bucket: 'enabled', new_value_bucket: 'disabled' });
    expect(getSettings().sendPerformanceLogs).toBe(false);
  });

  it.each([
    ['no reader', undefined, false],
    ['a reader that says signed in', () => true, true],
    ['a reader that says signed out', () => false, false],
    [
      'a reader that fails',
      () => {
        throw new Error('storage unavailable');
      },
      false,
    ],
  ])("marks events as from a signed-in window by the set-up's reader: %s", async (_name, signedIn, present) => {
    const t = fakeTransport();
    resetAnalyticsClient(t.transport);
    updateSettings({ sendPerformanceLogs: true });
    await initAnalytics(readTelemetryConsent, signedIn);
    captureAnalyticsEvent('after.setup');
    expect(t.sent.map((event) => event.properties.user_id_present)).toEqual([present]);
  });

  it('keeps at most the newest pending captures, and none at all once no key turned out to be configured', async () => {
    const t = fakeTransport(false);
    resetAnalyticsClient(t.transport);
    for (let i = 0; i < PENDING_LIMIT + 50; i += 1) captureAnalyticsEvent(`event.${i}`);
    for (let i = 0; i < PENDING_LIMIT + 5; i += 1) captureDesktopPageview(`main/${i}`);
    expect(analyticsPendingCounts()).toEqual({ events: PENDING_LIMIT, pageviews: PENDING_LIMIT });
    await initAnalytics(readTelemetryConsent);
    expect(analyticsPendingCounts()).toEqual({ events: 0, pageviews: 0 });
    updateSettings({ sendPerformanceLogs: true });
    captureAnalyticsEvent('more');
    expect(analyticsPendingCounts().events).toBe(0);
    expect(t.sent).toEqual([]);
  });

  it('a set-up still under way when the client starts over changes nothing of the new one', async () => {
    const old = fakeTransport(false);
    resetAnalyticsClient(old.transport);
    const settingUp = initAnalytics(readTelemetryConsent);
    const next = fakeTransport(true);
    resetAnalyticsClient(next.transport);
    captureAnalyticsEvent('kept');
    await settingUp;
    // The old set-up found no key, which would drop the captures: the new client still holds its own.
    expect(analyticsPendingCounts()).toEqual({ events: 1, pageviews: 0 });
    updateSettings({ sendPerformanceLogs: true });
    await initAnalytics(readTelemetryConsent);
    expect(next.names()).toEqual(['kept']);
  });
});
