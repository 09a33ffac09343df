/**
 * Data of the settings page's system-information panel: the machine labels,
 * detected GPU and system memory for the limit hints, the colour theme on the
 * document, and the manual update.
 */

import { useCallback, useEffect, useRef, useState } from 'react';
import type { GpuMemoryInfo } from '../../bridge/records';
import { getGpuMemoryInfo, getHardwareInfo, getSystemInfo } from '../../frontendCommandBridge';
import { getAppVersion } from '../../services/shell';
import type { ThemeSetting } from '../../domains/settings/settingsStore';
import { shellAppUpdater, updatesConfigured, type AppUpdater } from '../../domains/updater/appUpdater';
import {
  LOADING_LABELS,
  cpuLabel,
  gpuLabel,
  gpuMemoryFromAdapters,
  memoryLabel,
  osLabel,
  totalRamMbOf,
  type SystemInfoLabels,
} from './systemInfoLabels';

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'downloading' | 'up-to-date' | 'error';

export interface SystemInfoSources {
  invoke: (command: SystemInfoCommandName) => Promise<unknown>;
  getVersion: () => Promise<string>;
  /** Absent where the shell offers no updater. */
  updater?: AppUpdater;
  prefersDark: () => boolean;
}

/** The panel's commands, through the bridge's wrappers (each reports a failure and answers null). */
const SYSTEM_INFO_COMMANDS = {
  get_hardware_info: getHardwareInfo,
  get_system_info: getSystemInfo,
  get_gpu_memory_info: getGpuMemoryInfo,
} as const;

export type SystemInfoCommandName = keyof typeof SYSTEM_INFO_COMMANDS;

export const defaultSystemInfoSources: SystemInfoSources = {
  get updater() {
    return shellAppUpdater();
  },
  invoke: (command) => SYSTEM_INFO_COMMANDS[command](),
  getVersion: getAppVersion,
  prefersDark: () => typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches,
};

export interface SettingsSystemInfo {
  systemInfo: SystemInfoLabels;
  gpuMemory: GpuMemoryInfo | undefined;
  totalRamMb: number;
  appVersion: string;
  updateStatus: UpdateStatus;
  updateVersion: string;
  updateProgress: number;
  updateError: string;
  updatesAvailable: boolean;
  /** False when this build has no update key: no check is offered. Null until known. */
  updatesConfigured: boolean | null;
  checkForUpdates: () => Promise<void>;
  installUpdate: () => Promise<void>;
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function resolveTheme(theme: ThemeSetting, prefersDark: () => boolean): 'dark' | 'light' {
  if (theme === 'system') return prefersDark() ? 'dark' : 'light';
  return theme;
}

export function useSettingsSystemInfo(theme: ThemeSetting, sources: SystemInfoSources = defaultSystemInfoSources): SettingsSystemInfo {
  const [systemInfo, setSystemInfo] = useState<SystemInfoLabels>(LOADING_LABELS);
  const [gpuMemory, setGpuMemory] = useState<GpuMemoryInfo | undefined>(undefined);
  const [totalRamMb, setTotalRamMb] = useState(0);
  const [appVersion, setAppVersion] = useState('');
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus>('idle');
  const [updateVersion, setUpdateVersion] = useState('');
  const [updateProgress, setUpdateProgress] = useState(0);
  const [updateError, setUpdateError] = useState('');
  const [configured, setConfigured] = useState<boolean | null>(null);
  const sourcesRef = useRef(sources);
  sourcesRef.current = sources;
  // Answers that arrive after the panel is gone are dropped.
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const { invoke, getVersion } = sourcesRef.current;
    const load = async (): Promise<void> => {
      let hardware: unknown;
      let system: unknown;
      try {
        hardware = await invoke('get_hardware_info');
        system = await invoke('get_system_info');
      } catch (error) {
        console.error('[Settings] Failed to load system info:', error);
        return;
      }
      if (!mounted.current) return;
      setSystemInfo({ os: osLabel(system), cpu: cpuLabel(hardware), gpu: gpuLabel(hardware), memory: memoryLabel(hardware) });
      const ram = totalRamMbOf(hardware);
      if (ram !== undefined) setTotalRamMb(ram);
      const fromAdapters = gpuMemoryFromAdapters(hardware);
      if (fromAdapters) setGpuMemory(fromAdapters);
      try {
        const detected = (await invoke('get_gpu_memory_info')) as GpuMemoryInfo;
        if (mounted.current && detected && typeof detected === 'object') setGpuMemory(detected);
      } catch {
        // The first adapter's size stays.
      }
    };
    void load();
    const { updater } = sourcesRef.current;
    if (updater) {
      updatesConfigured(updater).then(
        (answer) => {
          if (mounted.current) setConfigured(answer);
        },
        () => undefined,
      );
    }
    getVersion().then(
      (version) => {
        if (mounted.current) setAppVersion(version);
      },
      () => undefined,
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (typeof document === 'undefined') return;
    document.documentElement.setAttribute('data-theme', resolveTheme(theme, sourcesRef.current.prefersDark));
  }, [theme]);

  const checkForUpdates = useCallback(async (): Promise<void> => {
    const { updater } = sourcesRef.current;
    setUpdateStatus('checking');
    setUpdateError('');
    try {
      if (!updater) throw new Error('Updates are not available in this build');
      const update = await updater.check();
      if (!mounted.current) return;
      if (update) {
        setUpdateVersion(update.version);
        setUpdateStatus('available');
      } else {
        setUpdateStatus('up-to-date');
      }
    } catch (error) {
      if (!mounted.current) return;
      setUpdateError(errorText(error));
      setUpdateStatus('error');
    }
  }, []);

  const installUpdate = useCallback(async (): Promise<void> => {
    const { updater } = sourcesRef.current;
    setUpdateStatus('downloading');
    setUpdateProgress(0);
    try {
      if (!updater) throw new Error('Updates are not available in this build');
      const update = await updater.check();
      if (!update) {
        // Withdrawn since the check that offered it.
        if (mounted.current) setUpdateStatus('up-to-date');
        return;
      }
      let total = 0;
      let downloaded = 0;
      await update.downloadAndInstall((event) => {
        if (event.event === 'Started') {
          total = event.contentLength ?? 0;
          downloaded = 0;
        } else if (event.event === 'Progress') {
          downloaded += event.chunkLength;
          if (mounted.current) setUpdateProgress(total > 0 ? Math.round((downloaded / total) * 100) : 0);
        } else if (mounted.current) {
          setUpdateProgress(100);
        }
      });
      await updater.relaunch();
    } catch (error) {
      if (!mounted.current) return;
      setUpdateError(errorText(error));
      setUpdateStatus('error');
    }
  }, []);

  return {
    systemInfo,
    gpuMemory,
    totalRamMb,
    appVersion,
    updateStatus,
    updateVersion,
    updateProgress,
    updateError,
    updatesAvailable: sources.updater !== undefined,
    updatesConfigured: configured,
    checkForUpdates,
    installUpdate,
  };
}
