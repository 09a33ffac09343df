/** The telemetry switch: both changes are reported, and nothing after a switch-off. */

import { getSettings, updateSettings } from './settingsStore';
import { syncAnalyticsConsent } from '../analytics/analyticsClient';
import { trackSettingChanged } from '../analytics/tracking';

/** Whether the user consents to analytics: the "Send performance data to Tavro" switch. */
export function readTelemetryConsent(): boolean {
  return getSettings().sendPerformanceLogs === true;
}

export function setTelemetryConsent(enabled: boolean): void {
  const previous = getSettings().sendPerformanceLogs;
  if (previous === enabled) return;
  if (!enabled) {
    // Reported while capture is still on, then switched off.
    trackSettingChanged('sendPerformanceLogs', previous, enabled);
    updateSettings({ sendPerformanceLogs: false });
    syncAnalyticsConsent();
    return;
  }
  updateSettings({ sendPerformanceLogs: true });
  syncAnalyticsConsent();
  trackSettingChanged('sendPerformanceLogs', previous, enabled);
}
