/**
 * The marketplace downloads as the front end tracks them: per model, the
 * installed variants and the running download, kept in line with the
 * back end's progress events and with the files present on disk. Installed
 * variants are remembered in web storage.
 */

import {
  cancelMarketplaceDownload,
  checkMarketplaceModelsInstalled,
  deleteMarketplaceModel,
  downloadMarketplaceModel,
  type MarketplaceDownloadProgress,
} from '../bridge/modelCommands';
import { MARKETPLACE_PROGRESS_EVENT } from '../bridge/events';
import { resolveModelDisplayName } from '../utils/displayNames';
import { getAllMarketplaceModels, type MarketplaceModel, type ModelVariant } from './modelRegistry';
import { getShellApi, listenEvent } from './shell';

export type DownloadStatus = 'available' | 'downloading' | 'installed' | 'error' | 'cancelling';

export interface ActiveDownload {
  variantId: string;
  progress: number;
  bytesDownloaded: number;
  totalBytes: number;
}

export interface ModelInstallState {
  status: DownloadStatus;
  installedVariants: Set<string>;
  activeDownload?: ActiveDownload;
  error?: string;
}

export const INSTALLED_STORAGE_KEY = 'tavro-marketplace-installed';
/** What a download answers when its transfer was cancelled. */
const CANCELLED_TEXT = 'Download cancelled';

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class ModelDownloadService {
  private states = new Map<string, ModelInstallState>();
  private listeners = new Set<() => void>();
  private unlisten: (() => void) | null = null;
  private initialized = false;

  async init(): Promise<void> {
    if (this.initialized) return;
    this.initialized = true;
    this.loadStored();
    if (getShellApi()) {
      try {
        const stop = await listenEvent(MARKETPLACE_PROGRESS_EVENT, (event) => this.handleProgress(event.payload));
        this.unlisten = stop;
      } catch (error) {
        console.warn('[Marketplace] Progress events unavailable:', error);
      }
    }
    await this.syncWithDisk();
  }

  destroy(): void {
    this.unlisten?.();
    this.unlisten = null;
    this.initialized = false;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  getState(modelId: string): ModelInstallState {
    return this.states.get(modelId) ?? { status: 'available', installedVariants: new Set() };
  }

  getStatus(modelId: string): DownloadStatus {
    return this.getState(modelId).status;
  }

  getInstalledCount(): number {
    let count = 0;
    for (const state of this.states.values()) if (state.status === 'installed') count += 1;
    return count;
  }

  async syncWithDisk(): Promise<void> {
    const models = getAllMarketplaceModels();
    let present: Set<string>;
    try {
      const found = await checkMarketplaceModelsInstalled(models.flatMap((model) => model.variants.map((variant) => variant.filename)));
      present = new Set((found ?? []).map((entry) => entry.filename));
    } catch (error) {
      console.error('Failed to sync marketplace models with disk:', error);
      return;
    }
    for (const model of models) {
      const state = this.entry(model.id);
      state.installedVariants = new Set(model.variants.filter((variant) => present.has(variant.filename)).map((variant) => variant.id));
      if (state.status !== 'downloading') state.status = state.installedVariants.size > 0 ? 'installed' : 'available';
    }
    this.store();
    this.notify();
  }

  async downloadModel(model: MarketplaceModel, variant: ModelVariant): Promise<void> {
    const state = this.entry(model.id);
    state.status = 'downloading';
    state.activeDownload = { variantId: variant.id, progress: 0, bytesDownloaded: 0, totalBytes: 0 };
    delete state.error;
    this.notify();
    try {
      await downloadMarketplaceModel({
        modelId: model.id,
        variantId: variant.id,
        filename: variant.filename,
        downloadUrl: variant.downloadUrl,
        ...(variant.checksumSha256 ? { checksumSha256: variant.checksumSha256 } : {}),
      });
      state.installedVariants.add(variant.id);
      state.status = 'installed';
      delete state.activeDownload;
      this.store();
    } catch (error) {
      const text = errorText(error);
      delete state.activeDownload;
      if (text === CANCELLED_TEXT) {
        // The user stopped it: no failure to show.
        state.status = state.installedVariants.size > 0 ? 'installed' : 'available';
      } else {
        state.status = 'error';
        state.error = text;
      }
    }
    this.notify();
  }

  async cancelDownload(model: MarketplaceModel, variant: ModelVariant): Promise<void> {
    const state = this.entry(model.id);
    state.status = 'cancelling';
    this.notify();
    try {
      await cancelMarketplaceDownload(model.id, variant.id, variant.filename);
    } catch {
      // the service shows the state as it now is
    }
    state.status = state.installedVariants.size > 0 ? 'installed' : 'available';
    delete state.activeDownload;
    this.notify();
  }

  async deleteVariant(model: MarketplaceModel, variant: ModelVariant): Promise<void> {
    try {
      await deleteMarketplaceModel(variant.filename);
    } catch (error) {
      console.error('Failed to delete model variant:', error);
      return;
    }
    const state = this.entry(model.id);
    state.installedVariants.delete(variant.id);
    state.status = state.installedVariants.size > 0 ? 'installed' : 'available';
    this.store();
    this.notify();
  }

  async deleteAllVariants(model: MarketplaceModel): Promise<void> {
    const state = this.entry(model.id);
    for (const variant of model.variants) {
      if (!state.installedVariants.has(variant.id)) continue;
      try {
        await deleteMarketplaceModel(variant.filename);
      } catch {
        // forgotten all the same
      }
    }
    state.installedVariants = new Set();
    state.status = 'available';
    this.store();
    this.notify();
  }

  getInstalledModelsForEngine(engine: string): { value: string; label: string; recommended: boolean }[] {
    const options: { value: string; label: string; recommended: boolean }[] = [];
    for (const model of getAllMarketplaceModels()) {
      if (model.architecture !== engine) continue;
      const installed = this.states.get(model.id)?.installedVariants;
      if (!installed || installed.size === 0) continue;
      for (const variant of model.variants) {
        if (!installed.has(variant.id)) continue;
        options.push({ value: variant.filename, label: `${resolveModelDisplayName(variant.filename, engine)} (Marketplace)`, recommended: variant.recommended });
      }
    }
    return options;
  }

  handleProgress(progress: MarketplaceDownloadProgress): void {
    const state = this.entry(progress.model_id);
    if (progress.phase === 'complete') {
      state.installedVariants.add(progress.variant_id);
      state.status = 'installed';
      delete state.activeDownload;
      this.store();
    } else if (progress.phase === 'cancelled') {
      state.status = state.installedVariants.size > 0 ? 'installed' : 'available';
      delete state.activeDownload;
    } else {
      state.status = 'downloading';
      state.activeDownload = {
        variantId: progress.variant_id,
        progress: progress.progress,
        bytesDownloaded: progress.bytes_downloaded,
        totalBytes: progress.total_bytes,
      };
    }
    this.notify();
  }

  private entry(modelId: string): ModelInstallState {
    let state = this.states.get(modelId);
    if (!state) {
      state = { status: 'available', installedVariants: new Set() };
      this.states.set(modelId, state);
    }
    return state;
  }

  private loadStored(): void {
    let stored: Record<string, unknown>;
    try {
      const text = localStorage.getItem(INSTALLED_STORAGE_KEY);
      if (!text) return;
      stored = JSON.parse(text) as Record<string, unknown>;
    } catch {
      return;
    }
    if (!stored || typeof stored !== 'object') return;
    for (const [id, variants] of Object.entries(stored)) {
      if (!Array.isArray(variants)) continue;
      const state = this.entry(id);
      state.installedVariants = new Set(variants.filter((variant): variant is string => typeof variant === 'string'));
      if (state.installedVariants.size > 0) state.status = 'installed';
    }
  }

  private store(): void {
    const stored: Record<string, string[]> = {};
    for (const [id, state] of this.states) if (state.installedVariants.size > 0) stored[id] = [...state.installedVariants];
    try {
      localStorage.setItem(INSTALLED_STORAGE_KEY, JSON.stringify(stored));
    } catch {
      // a full storage: the disk check restores the state next time
    }
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}

export const modelDownloadService = new ModelDownloadService();
