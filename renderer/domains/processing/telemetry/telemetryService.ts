/**
 * Uploads this machine's processing speeds to the backend database, only with the user's consent:
 * each benchmark entry with runs not yet uploaded goes out as its aggregate (trimmed average and
 * run count) with the CPU, GPU, video memory, operating system and a hardware fingerprint.
 * Uploads run one at a time; a call while one runs makes it go round once more, so that runs
 * recorded meanwhile are submitted once.
 */

import { invokeCommand } from '../../../frontendCommandBridge';
import { createStore } from '../../../utils/createStore';
import { api, convexClient, syncConvexClientAuth } from '../../backendDatabase/convexClient';
import { getSettings } from '../../settings/settingsStore';
import { getEntriesPendingUpload, markUploaded, setHardwareFingerprint, type BenchmarkEntry } from './benchmarkStore';

export const UPLOAD_THRESHOLD = 1;

export interface HardwareSnapshot {
  cpu: string;
  gpu: string;
  vramMb?: number | null;
  os: string;
  fingerprint: string;
}

export interface BenchmarkSubmission {
  hardwareFingerprint: string;
  cpu: string;
  gpu: string;
  vramMb?: number | null;
  os: string;
  modelId: string;
  engine: string;
  resolution: string;
  backend: string;
  avgFps: number;
  runCount: number;
}

/** What an upload needs of the world; replaced in tests. */
export interface TelemetrySources {
  invoke: (command: 'get_hardware_info' | 'get_system_info') => Promise<unknown>;
  submit: (submission: BenchmarkSubmission) => Promise<unknown>;
  syncAuth: () => void;
}

export const defaultTelemetrySources: TelemetrySources = {
  invoke: (command) => invokeCommand(command),
  submit: (submission) => convexClient().mutation(api.benchmarks.submitBenchmark, { ...submission }),
  syncAuth: syncConvexClientAuth,
};

interface TelemetryServiceState {
  sources: TelemetrySources;
  /** This machine's hardware, asked once. */
  cachedSnapshot: HardwareSnapshot | null;
  /** The upload under way. */
  running: Promise<void> | null;
  /** A call came while an upload ran: go round once more. */
  again: boolean;
}

const service = createStore<TelemetryServiceState>({ sources: defaultTelemetrySources, cachedSnapshot: null, running: null, again: false });

/** Starts over with other sources and no cached hardware (tests). */
export function resetTelemetryService(next: TelemetrySources = defaultTelemetrySources): void {
  service.reset();
  service.update({ sources: next });
}

/** A 32-bit rolling hash over the UTF-16 units, as 8 lower-case hex digits ("abc" gives 00017862). */
export function fallbackHash(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(16).padStart(8, '0');
}

/** The first 16 hex digits of the text's SHA-256; the rolling hash where no digest is available. */
export async function hardwareHash(text: string): Promise<string> {
  try {
    const subtle = globalThis.crypto?.subtle;
    if (!subtle) return fallbackHash(text);
    const digest = new Uint8Array(await subtle.digest('SHA-256', new TextEncoder().encode(text)));
    let hex = '';
    for (const byte of digest) hex += byte.toString(16).padStart(2, '0');
    return hex.slice(0, 16);
  } catch {
    return fallbackHash(text);
  }
}

const record = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {});
const text = (value: unknown): string => (typeof value === 'string' && value !== '' ? value : 'unknown');

async function querySnapshot(): Promise<HardwareSnapshot> {
  const hardware = record(await service.get().sources.invoke('get_hardware_info'));
  const system = record(await service.get().sources.invoke('get_system_info'));
  const gpus = Array.isArray(hardware.gpu) ? hardware.gpu : [];
  const gpu = record(gpus[0]);
  const cpu = text(record(hardware.cpu).model);
  const gpuName = text(gpu.name);
  const vram = typeof gpu.vram_mb === 'number' && Number.isFinite(gpu.vram_mb) ? gpu.vram_mb : undefined;
  const fingerprint = await hardwareHash(`${cpu}|${gpuName}|${vram ?? 0}`);
  return { cpu, gpu: gpuName, ...(vram !== undefined ? { vramMb: vram } : {}), os: text(system.platform), fingerprint };
}

async function snapshot(): Promise<HardwareSnapshot> {
  const cachedSnapshot = service.get().cachedSnapshot;
  if (cachedSnapshot) return cachedSnapshot;
  try {
    const found = await querySnapshot();
    setHardwareFingerprint(found.fingerprint);
    service.update({ cachedSnapshot: found });
    return found;
  } catch (error) {
    console.warn('[Telemetry] Failed to get hardware info:', error);
    return { cpu: 'unknown', gpu: 'unknown', os: 'unknown', fingerprint: 'unknown' };
  }
}

export function submissionOf(entry: BenchmarkEntry, hardware: HardwareSnapshot): BenchmarkSubmission {
  return {
    hardwareFingerprint: hardware.fingerprint,
    cpu: hardware.cpu,
    gpu: hardware.gpu,
    ...(hardware.vramMb !== undefined ? { vramMb: hardware.vramMb } : {}),
    os: hardware.os,
    modelId: entry.modelId,
    engine: entry.engine,
    resolution: entry.resolution,
    backend: entry.backend.toLowerCase(),
    avgFps: entry.avgFps,
    runCount: entry.runCount,
  };
}

async function uploadOnce(): Promise<void> {
  try {
    if (getSettings().sendPerformanceLogs !== true) return;
    const pending = getEntriesPendingUpload(UPLOAD_THRESHOLD);
    if (pending.length === 0) return;
    service.get().sources.syncAuth();
    const hardware = await snapshot();
    for (const entry of pending) {
      try {
        await service.get().sources.submit(submissionOf(entry, hardware));
        markUploaded(entry.modelId, entry.resolution, entry.backend, entry.runCount);
        console.log(`[Telemetry] Uploaded benchmark: ${entry.modelId} @ ${entry.resolution}`);
      } catch (error) {
        console.warn(`[Telemetry] Failed to upload benchmark for ${entry.modelId}:`, error);
      }
    }
  } catch (error) {
    console.warn('[Telemetry] Upload session failed:', error);
  }
}

/** Uploads the entries with runs not yet uploaded; never rejects. */
export function maybeUploadBenchmarks(): Promise<void> {
  const running = service.get().running;
  if (running) {
    service.update({ again: true });
    return running;
  }
  const current = (async () => {
    do {
      service.update({ again: false });
      await uploadOnce();
    } while (service.get().again);
  })().finally(() => {
    if (service.get().running === current) service.update({ running: null });
  });
  service.update({ running: current });
  return current;
}
