/** The back end's model commands: the custom model library, its probes and the marketplace store. */

import { invokeCommand } from '../frontendCommandBridge';
import type { CustomModelClassification, CustomModelImportProbe, CustomModelInfo } from '../types/customModels';

export interface MarketplaceDownloadProgress {
  model_id: string;
  variant_id: string;
  filename: string;
  progress: number;
  bytes_downloaded: number;
  total_bytes: number;
  phase: 'connecting' | 'downloading' | 'complete' | 'cancelled';
}

export interface MarketplaceModelFile {
  filename: string;
  path: string;
  size_bytes: number;
}

export const MARKETPLACE_PROGRESS_EVENT = 'marketplace-download-progress';

export const listCustomModelFiles = () => invokeCommand<CustomModelInfo[]>('list_custom_models');
export const pickCustomModelSource = () => invokeCommand<string | null>('pick_custom_model_source');
export const probeCustomModelImport = (sourcePath: string) => invokeCommand<CustomModelImportProbe>('probe_custom_model_import', { sourcePath });
export const importCustomModel = (sourcePath: string, classification: CustomModelClassification) =>
  invokeCommand<string>('import_custom_model', { sourcePath, classification });
export const deleteCustomModel = (filename: string) => invokeCommand<null>('delete_custom_model', { filename });
export const updateCustomModelClassification = (filename: string, classification: CustomModelClassification | null) =>
  invokeCommand<null>('update_custom_model_classification', { filename, classification });
export const listBundledModelsForEngine = (engine: string) => invokeCommand<string[]>('list_bundled_models_for_engine', { engine });
export const probeBundledModelsForEngine = (engine: string) =>
  invokeCommand<{ filename: string; supported_scales: string[] }[]>('probe_bundled_models_for_engine', { engine });

export const downloadMarketplaceModel = (args: {
  modelId: string;
  variantId: string;
  filename: string;
  downloadUrl: string;
  checksumSha256?: string | null;
}) => invokeCommand<string>('download_marketplace_model', { ...args, checksumSha256: args.checksumSha256 ?? null });
export const cancelMarketplaceDownload = (modelId: string, variantId: string, filename: string) =>
  invokeCommand<null>('cancel_marketplace_download', { modelId, variantId, filename });
export const deleteMarketplaceModel = (filename: string) => invokeCommand<null>('delete_marketplace_model', { filename });
export const checkMarketplaceModelsInstalled = (filenames: string[]) =>
  invokeCommand<MarketplaceModelFile[]>('check_marketplace_models_installed', { filenames });
