/** The back end's model commands: the custom model library, its probes and the marketplace store. */

import { invokeCommand } from '../frontendCommandBridge';
import type { CustomModelClassification } from '../types/customModels';
export type { MarketplaceDownloadProgress, MarketplaceModelFile } from './records';

export const listCustomModelFiles = () => invokeCommand('list_custom_models');
export const pickCustomModelSource = () => invokeCommand('pick_custom_model_source');
export const probeCustomModelImport = (sourcePath: string) => invokeCommand('probe_custom_model_import', { sourcePath });
export const importCustomModel = (sourcePath: string, classification: CustomModelClassification) =>
  invokeCommand('import_custom_model', { sourcePath, classification });
export const deleteCustomModel = (filename: string) => invokeCommand('delete_custom_model', { filename });
export const updateCustomModelClassification = (filename: string, classification: CustomModelClassification | null) =>
  invokeCommand('update_custom_model_classification', { filename, classification });
export const listBundledModelsForEngine = (engine: string) => invokeCommand('list_bundled_models_for_engine', { engine });
export const findModelsOnDisk = (operation: string, engine: string, backend: string | null, models: string[]) =>
  invokeCommand('find_models_on_disk', { operation, engine, backend, models });
export const probeBundledModelsForEngine = (engine: string) =>
  invokeCommand('probe_bundled_models_for_engine', { engine });

export const downloadMarketplaceModel = (args: {
  modelId: string;
  variantId: string;
  filename: string;
  downloadUrl: string;
  checksumSha256?: string | null;
}) => invokeCommand('download_marketplace_model', { ...args, checksumSha256: args.checksumSha256 ?? null });
export const cancelMarketplaceDownload = (modelId: string, variantId: string, filename: string) =>
  invokeCommand('cancel_marketplace_download', { modelId, variantId, filename });
export const deleteMarketplaceModel = (filename: string) => invokeCommand('delete_marketplace_model', { filename });
export const checkMarketplaceModelsInstalled = (filenames: string[]) =>
  invokeCommand('check_marketplace_models_installed', { filenames });
