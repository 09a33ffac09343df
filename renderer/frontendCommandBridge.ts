/**
 * The one way screens and services reach the back end's commands.
 *
 * `invokeCommand` is the raw call; the wrappers below cover the commands that
 * several screens share. A wrapper sends its parameters as members of the same
 * names and follows one of three failure policies:
 *   - report and answer a default (`reportAndDefault`),
 *   - report and pass the failure on (`reportAndRethrow`),
 *   - pass the failure on unchanged (everything else).
 * Failures of application commands are plain texts, not Error objects.
 */

import { reportAndDefault, reportAndRethrow } from './bridge/failurePolicies';
import type {
  CancelStudioRunResult,
  DependencyInstallProgress,
  DependencyPackageDef,
  DependencyStatus,
  DolbyVisionSdkStatus,
  GpuMemoryInfo,
  HardwareInfo,
  HubDependencyCheckResult,
  HubGitHubRepoData,
  HubHuggingFaceModelData,
  InstalledPlugin,
  MediaInfo,
  PreviewEffectStepPayload,
  RenderStudioPreviewRequest,
  RenderStudioPreviewResult,
  RunStudioPlanRequest,
  RunStudioPlanResult,
  StudioPlan,
  StudioPlanValidationResult,
  SystemInfo,
} from './bridge/records';
import type { AnswerOf, ArgsParam, CommandName } from './bridge/commandTable';
import { getShellInternals, hasShellGlobals, listenEvent, SHELL_UNAVAILABLE, type Unlisten } from './services/shell';

export type * from './bridge/records';

export type * from './bridge/commandTable';

/** Whether the page runs inside the desktop shell; settled once, when this module loads. */
export const isDesktopShell: boolean = hasShellGlobals();

/**
 * Calls a command of the table in bridge/commandTable.ts by name. Resolves with
 * the reply's JSON value and rejects with the failure value exactly as the
 * shell delivers it.
 */
export function invokeCommand<C extends CommandName>(command: C, ...[args]: ArgsParam<C>): Promise<AnswerOf<C>> {
  const internals = getShellInternals();
  if (!internals) return Promise.reject(SHELL_UNAVAILABLE);
  try {
    const pending = args === undefined ? internals.invoke(command) : internals.invoke(command, args as Record<string, unknown>);
    return pending as Promise<AnswerOf<C>>;
  } catch (failure) {
    return Promise.reject(failure);
  }
}

/** URL under which the shell serves the local file at `path`; throws when it cannot convert it. */
export function toAssetUrl(path: string): string {
  const internals = getShellInternals();
  if (!internals) throw new Error(SHELL_UNAVAILABLE);
  return internals.convertFileSrc(path);
}

const ignoreValue = (): void => undefined;

// Window and dialogs

export async function minimizeWindow(): Promise<void> {
  return reportAndDefault(() => invokeCommand('minimize_window').then(ignoreValue), 'Failed to minimize window:', undefined);
}

export async function closeWindow(): Promise<void> {
  return reportAndDefault(() => invokeCommand('close_window').then(ignoreValue), 'Failed to close window:', undefined);
}

export async function isAppPackaged(): Promise<boolean> {
  return reportAndDefault(() => invokeCommand('is_app_packaged'), 'Failed to check if app is packaged:', false);
}

export async function selectVideoFile(): Promise<string | null> {
  return reportAndDefault(() => invokeCommand('select_video_file'), 'Failed to select video file:', null);
}

export async function selectOutputDirectory(): Promise<string | null> {
  return reportAndDefault(
    () => invokeCommand('select_output_directory'),
    'Failed to select output directory:',
    null,
  );
}

export async function selectTempDirectory(): Promise<string | null> {
  return reportAndDefault(
    () => invokeCommand('select_temp_directory'),
    'Failed to select temp directory:',
    null,
  );
}

export async function openCustomModelsFolder(): Promise<void> {
  return reportAndDefault(
    () => invokeCommand('open_custom_models_folder').then(ignoreValue),
    'Failed to open custom models folder:',
    undefined,
  );
}

export async function openPathInFileManager(path: string): Promise<void> {
  return reportAndRethrow(
    () => invokeCommand('open_path_in_file_manager', { path }).then(ignoreValue),
    'Failed to open path in file manager:',
  );
}

export async function openPath(path: string): Promise<void> {
  return reportAndRethrow(() => invokeCommand('open_path', { path }).then(ignoreValue), 'Failed to open path:');
}

// Media and preview

/** Why the live preview cannot run (its port taken, say), or null while it can. */
export async function getPreviewUnavailableReason(): Promise<string | null> {
  return reportAndDefault(
    () => invokeCommand('get_preview_status').then((status) => (status.available ? null : status.reason)),
    'Failed to get preview status:',
    null,
  );
}

export async function getMediaInfo(filePath: string): Promise<MediaInfo | null> {
  return reportAndDefault(() => invokeCommand('get_media_info', { filePath }), 'Failed to get media info:', null);
}

export async function downloadMediaFromUrl(url: string): Promise<string> {
  return invokeCommand('download_media_from_url', { url });
}

export async function extractPreviewFrame(inputPath: string, timestamp: number): Promise<string> {
  return invokeCommand('extract_preview_frame', { inputPath, timestamp });
}

export async function extractProcessedPreviewFrame(
  inputPath: string,
  timestamp: number,
  effects: PreviewEffectStepPayload[],
): Promise<string> {
  return invokeCommand('extract_processed_preview_frame', { inputPath, timestamp, effects });
}

// Studio

export async function validateStudioPlan(plan: StudioPlan): Promise<StudioPlanValidationResult> {
  return invokeCommand('validate_studio_plan', { request: { plan } });
}

export async function runStudioPlan(request: RunStudioPlanRequest): Promise<RunStudioPlanResult> {
  return invokeCommand('run_studio_plan', { request });
}

export async function renderStudioPreview(request: RenderStudioPreviewRequest): Promise<RenderStudioPreviewResult> {
  return invokeCommand('render_studio_preview', { request });
}

export async function cancelStudioRun(runId: string): Promise<CancelStudioRunResult> {
  return invokeCommand('cancel_studio_run', { request: { runId } });
}

// System

export async function getSystemInfo(): Promise<SystemInfo | null> {
  return reportAndDefault(() => invokeCommand('get_system_info'), 'Failed to get system info:', null);
}

export async function getHardwareInfo(): Promise<HardwareInfo | null> {
  return reportAndDefault(() => invokeCommand('get_hardware_info'), 'Failed to get hardware info:', null);
}

export async function getDolbyVisionSdkStatus(): Promise<DolbyVisionSdkStatus> {
  return invokeCommand('dolby_vision_sdk_status');
}

export async function getInferenceBackend(): Promise<string> {
  return reportAndDefault(() => invokeCommand('get_inference_backend'), 'Failed to get inference backend:', 'cpu');
}

export async function checkNvidiaGpu(): Promise<boolean> {
  return reportAndDefault(() => invokeCommand('check_nvidia_gpu'), 'Failed to check NVIDIA GPU:', false);
}

// The back end's answer on a machine whose GPU memory it cannot read (no GPU, or none it knows).
const GPU_MEMORY_UNKNOWN = 'Could not detect GPU memory information';

export async function getGpuMemoryInfo(): Promise<GpuMemoryInfo | null> {
  // A machine without a readable GPU is an ordinary state, not a failure: it answers none quietly.
  return reportAndDefault(
    () =>
      invokeCommand('get_gpu_memory_info').catch((failure: unknown) => {
        if (failure === GPU_MEMORY_UNKNOWN) return null;
        throw failure;
      }),
    'Failed to get GPU memory info:',
    null,
  );
}

export async function getInferenceDirPath(): Promise<string> {
  return invokeCommand('get_inference_dir');
}

// Runtime packages

export async function listPackages(): Promise<DependencyPackageDef[]> {
  return invokeCommand('list_packages');
}

export async function installPackages(packageIds: string[]): Promise<void> {
  await invokeCommand('install_packages', { packageIds });
}

export async function uninstallPackages(packageIds: string[]): Promise<void> {
  await invokeCommand('uninstall_packages', { packageIds });
}

export async function checkDependencyStatus(): Promise<DependencyStatus> {
  return invokeCommand('check_dependency_status');
}

/** Follows the progress of runtime package installs; the answer ends the subscription. */
export function onDependencyInstallProgress(handler: (progress: DependencyInstallProgress) => void): Promise<Unlisten> {
  return listenEvent('dep-install-progress', ({ payload }) => handler(payload));
}

// Plug-ins and hub

export async function installPlugin(sourcePath: string): Promise<InstalledPlugin> {
  return invokeCommand('install_plugin', { sourcePath });
}

export async function removePlugin(pluginId: string): Promise<void> {
  await invokeCommand('remove_plugin', { pluginId });
}

export async function getPluginsDirectory(): Promise<string> {
  return invokeCommand('get_plugins_directory');
}

/** Resolves when the parameters are valid; rejects with the back end's reason otherwise. */
export async function validatePluginParameters(pluginId: string, params: Record<string, unknown>): Promise<void> {
  await invokeCommand('validate_plugin_parameters', { pluginId, params });
}

export async function installHubPlugin(
  listingId: string,
  version: string,
  packageUrl: string,
  checksumSha256?: string | null,
): Promise<string> {
  return invokeCommand('install_hub_plugin', { listingId, version, packageUrl, checksumSha256 });
}

/** Same call as `installHubPlugin`; kept for callers that pin a checksum explicitly. */
export const installHubPluginPinned = installHubPlugin;

export async function installHubPluginInline(
  listingId: string,
  version: string,
  manifest: Record<string, unknown>,
  files: Record<string, string>,
): Promise<string> {
  return invokeCommand('install_hub_plugin_inline', { listingId, version, manifest, files });
}

export async function fetchGithubListingData(repoUrl: string, includePrereleases = false): Promise<HubGitHubRepoData> {
  return invokeCommand('fetch_github_listing_data', { repoUrl, includePrereleases });
}

export async function fetchHuggingfaceListingData(repoUrl: string): Promise<HubHuggingFaceModelData> {
  return invokeCommand('fetch_huggingface_listing_data', { repoUrl });
}

export async function readPluginFiles(pluginId: string): Promise<Record<string, string>> {
  return invokeCommand('read_plugin_files', { pluginId });
}

export async function installHubPipelinePreset(listingId: string, version: string, presetJson: string): Promise<string> {
  return invokeCommand('install_hub_pipeline_preset', { listingId, version, presetJson });
}

export async function checkHubDependencies(
  requiredPluginIds: string[],
  requiredModelFilenames: string[],
): Promise<HubDependencyCheckResult> {
  return invokeCommand('check_hub_dependencies', {
    requiredPluginIds,
    requiredModelFilenames,
  });
}

// Processing control and checkpoints

export async function killInferenceProcesses(): Promise<string> {
  return invokeCommand('kill_inference_processes');
}

export async function runModalCloud(
  scriptName: string,
  configJson: string,
  jobId: string,
  grantToken: string,
): Promise<number> {
  return invokeCommand('run_modal_cloud', { scriptName, configJson, jobId, grantToken });
}

export async function killModalCloud(): Promise<string> {
  return invokeCommand('kill_modal_cloud');
}

export async function finalizePartialOutput(): Promise<string> {
  return invokeCommand('finalize_partial_output');
}

export async function copyFileToCheckpoint(sourcePath: string, itemId: string): Promise<string> {
  return invokeCommand('copy_file_to_checkpoint', { sourcePath, itemId });
}

export async function deleteCheckpointFiles(paths: string[]): Promise<number> {
  return invokeCommand('delete_checkpoint_files', { paths });
}

// Secure store

export async function setSecureValue(key: string, value: string): Promise<void> {
  await invokeCommand('secure_store_set', { key, value });
}

// Transfers

export async function r2StreamPutPresigned(uploadUrl: string, localPath: string, contentType?: string): Promise<number> {
  const params = { upload_url: uploadUrl, local_path: localPath, ...(contentType !== undefined ? { content_type: contentType } : {}) };
  return invokeCommand('r2_stream_put_presigned', { params });
}

export async function r2StreamGetPresigned(downloadUrl: string, destPath: string): Promise<number> {
  return invokeCommand('r2_stream_get_presigned', { params: { download_url: downloadUrl, dest_path: destPath } });
}

export async function hashFileSha256(localPath: string): Promise<string> {
  return invokeCommand('hash_file_sha256', { localPath });
}
