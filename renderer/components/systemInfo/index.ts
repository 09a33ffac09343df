export { SystemInfoPanel, SystemInfoView, type SystemInfoPanelProps } from './SystemInfoPanel';
export {
  defaultSystemInfoSources,
  resolveTheme,
  useSettingsSystemInfo,
  type SettingsSystemInfo,
  type SystemInfoSources,
  type UpdateStatus,
} from './useSettingsSystemInfo';
export type { AppUpdater, AvailableUpdate, UpdateDownloadEvent } from '../../domains/updater/appUpdater';
export { gpuMemoryText, ramLimitHint, vramLimitHint, type SystemInfoLabels } from './systemInfoLabels';
