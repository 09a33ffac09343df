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
} from '../../bridge/modelCommands';
import { MARKETPLACE_PROGRESS_EVENT } from '../../bridge/events';
import { createStore } from '../../utils/createStore';
import { resolveModelDisplayName } from './displayNames';
import { getAllMarketplaceModels, type MarketplaceModel, type ModelVariant } from './modelRegistry';
import { getShellApi, listenEvent } from '../../services/shell';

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

function withoutDownload(state: ModelInstallState): ModelInstallState {
  const { activeDownload: _download, ...rest } = state;
  return rest;
}

function withoutFailure(state: ModelInstallState): ModelInstallState {
  const { error: _error, ...rest } = state;
  return rest;
}

type InstallStates = Readonly<Record<string, ModelInstallState>>;

const availableState = (): ModelInstallState => ({ status: 'available', installedVariants: new Set() });
/** The state of a model the service has no record of; shared, so that it is the same answer each time. */
export const NOT_INSTALLED: Readonly<ModelInstallState> = Object.freeze(availableState());
const sameMembers = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((member) => b.has(member));

/** Installed when a variant is, else available. */
const restingStatus = (installedVariants: ReadonlySet<string>): DownloadStatus => (installedVariants.size > 0 ? 'installed' : 'available');

export class ModelDownloadService {
  /** Each model's state; every change puts a new record for the model in a new map. */
  readonly state = createStore<{ states: InstallStates }>({ states: {} });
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
    return this.state.subscribe(() => listener());
  }

  getState(modelId: string): ModelInstallState {
    return this.state.get().states[modelId] ?? availableState();
  }

  getStatus(modelId: string): DownloadStatus {
    return this.getState(modelId).status;
  }

  getInstalledCount(): number {
    return Object.values(this.state.get().states).filter((state) => state.status === 'installed').length;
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
    const states = { ...this.state.get().states };
    let changed = false;
    for (const model of models) {
      const current = states[model.id] ?? availableState();
      const installedVariants = new Set(model.variants.filter((variant) => present.has(variant.filename)).map((variant) => variant.id));
      const status = current.status === 'downloading' ? current.status : restingStatus(installedVariants);
      // A model whose files are as recorded keeps its record, so what shows it is not drawn again.
      if (status === current.status && sameMembers(installedVariants, current.installedVariants)) continue;
      states[model.id] = { ...current, installedVariants, status };
      changed = true;
    }
    if (changed) this.state.update({ states });
    this.storeInstalled();
  }

  async downloadModel(model: MarketplaceModel, variant: ModelVariant): Promise<void> {
    this.change(model.id, (state) => ({
      ...withoutFailure(state),
      status: 'downloading',
      activeDownload: { variantId: variant.id, progress: 0, bytesDownloaded: 0, totalBytes: 0 },
    }));
    try {
      await downloadMarketplaceModel({
        modelId: model.id,
        variantId: variant.id,
        filename: variant.filename,
        downloadUrl: variant.downloadUrl,
        ...(variant.checksumSha256 ? { checksumSha256: variant.checksumSha256 } : {}),
      });
      this.change(model.id, (state) => ({
        ...withoutDownload(state),
        installedVariants: new Set([...state.installedVariants, variant.id]),
        status: 'installed',
      }));
      this.storeInstalled();
    } catch (error) {
      const text = errorText(error);
      this.change(model.id, (state) =>
        // The user stopped it: no failure to show.
        text === CANCELLED_TEXT
          ? { ...withoutDownload(state), status: restingStatus(state.installedVariants) }
          : { ...withoutDownload(state), status: 'error', error: text },
      );
    }
  }

  async cancelDownload(model: MarketplaceModel, variant: ModelVariant): Promise<void> {
    this.change(model.id, (state) => ({ ...state, status: 'cancelling' }));
    try {
      await cancelMarketplaceDownload(model.id, variant.id, variant.filename);
    } catch {
      // the service shows the state as it now is
    }
    this.change(model.id, (state) => ({ ...withoutDownload(state), status: restingStatus(state.installedVariants) }));
  }

  async deleteVariant(model: MarketplaceModel, variant: ModelVariant): Promise<void> {
    try {
      await deleteMarketplaceModel(variant.filename);
    } catch (error) {
      console.error('Failed to delete model variant:', error);
      return;
    }
    this.change(model.id, (state) => {
      const installedVariants = new Set(state.installedVariants);
      installedVariants.delete(variant.id);
      return { ...state, installedVariants, status: restingStatus(installedVariants) };
    });
    this.storeInstalled();
  }

  async deleteAllVariants(model: MarketplaceModel): Promise<void> {
    const installed = this.getState(model.id).installedVariants;
    for (const variant of model.variants) {
      if (!installed.has(variant.id)) continue;
      try {
        await deleteMarketplaceModel(variant.filename);
      } catch {
        // forgotten all the same
      }
    }
    this.change(model.id, (state) => ({ ...state, installedVariants: new Set(), status: 'available' }));
    this.storeInstalled();
  }

  getInstalledModelsForEngine(engine: string): { value: string; label: string; recommended: boolean }[] {
    const options: { value: string; label: string; recommended: boolean }[] = [];
    for (const model of getAllMarketplaceModels()) {
      if (model.architecture !== engine) continue;
      const installed = this.state.get().states[model.id]?.installedVariants;
      if (!installed || installed.size === 0) continue;
      for (const variant of model.variants) {
        if (!installed.has(variant.id)) continue;
        options.push({ value: variant.filename, label: `${resolveModelDisplayName(variant.filename, engine)} (Marketplace)`, recommended: variant.recommended });
      }
    }
    return options;
  }

  handleProgress(progress: MarketplaceDownloadProgress): void {
    if (progress.phase === 'complete') {
      this.change(progress.model_id, (state) => ({
        ...withoutDownload(state),
        installedVariants: new Set([...state.installedVariants, progress.variant_id]),
        status: 'installed',
      }));
      this.storeInstalled();
    } else if (progress.phase === 'cancelled') {
      this.change(progress.model_id, (state) => ({ ...withoutDownload(state), status: restingStatus(state.installedVariants) }));
    } else {
      this.change(progress.model_id, (state) => ({
        ...state,
        status: 'downloading',
        activeDownload: {
          variantId: progress.variant_id,
          progress: progress.progress,
          bytesDownloaded: progress.bytes_downloaded,
          totalBytes: progress.total_bytes,
        },
      }));
    }
  }

  /** Puts a new record for the model in place of its current one. */
  private change(modelId: string, next: (state: ModelInstallState) => ModelInstallState): void {
    const states = this.state.get().states;
    this.state.update({ states: { ...states, [modelId]: next(states[modelId] ?? availableState()) } });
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
    const states = { ...this.state.get().states };
    for (const [id, variants] of Object.entries(stored)) {
      if (!Array.isArray(variants)) continue;
      const installedVariants = new Set(variants.filter((variant): variant is string => typeof variant === 'string'));
      const current = states[id] ?? availableState();
      states[id] = { ...current, installedVariants, ...(installedVariants.size > 0 ? { status: 'installed' as const } : {}) };
    }
    this.state.update({ states });
  }

  private storeInstalled(): void {
    const stored: Record<string, string[]> = {};
    for (const [id, state] of Object.entries(this.state.get().states)) if (state.installedVariants.size > 0) stored[id] = [...state.installedVariants];
    try {
      localStorage.setItem(INSTALLED_STORAGE_KEY, JSON.stringify(stored));
    } catch {
      // a full storage: the disk check restores the state next time
    }
  }
}

export const modelDownloadService = new ModelDownloadService();
