/**
 * Every command the page can call, with the members of its argument object and
 * the JSON value it answers. `invokeCommand` takes its name and arguments from
 * here, so a misspelt command or argument member does not compile.
 *
 * `BackendCommands` holds exactly the commands the back end registers (a C++
 * test, tests/app/page_command_table_test.cpp, compares the two lists);
 * `ShellPluginCommands` holds the desktop shell's own commands that the page
 * uses, each of which the shell grants to the main window. Keep one member per
 * line, two spaces in: that test reads the names from this file.
 */

import type {
  AvatarCopy,
  CancelStudioRunResult,
  DependencyManifestDependency,
  DependencyPackageDef,
  DependencyStatus,
  DolbyVisionSdkStatus,
  ExternalStatus,
  FileStat,
  GitHubCredential,
  GoogleRefreshedTokens,
  GoogleTokenSet,
  GpuMemoryInfo,
  HardwareInfo,
  HubDependencyCheckResult,
  HubGitHubRepoData,
  HubHuggingFaceModelData,
  InstalledPlugin,
  MarketplaceModelFile,
  MediaInfo,
  PluginManifest,
  PluginSummary,
  PreviewEffectStepPayload,
  RenderStudioPreviewRequest,
  RenderStudioPreviewResult,
  ResumeJoinPiece,
  ResumeTailCut,
  RunStudioPlanRequest,
  RunStudioPlanResult,
  StudioPlan,
  StudioPlanValidationResult,
  SystemInfo,
  WindowsHdrDisplayState,
} from './records';
import type { CustomModelClassification, CustomModelImportProbe, CustomModelInfo } from '../types/customModels';

/** A command that takes no arguments. A command whose answer is `void` answers JSON null. */
export type NoArgs = Record<string, never>;

/** The request record of a job command (`run_upscaling`, `run_effect`, …). */
export type JobCommandRequest = Record<string, unknown>;

interface JobCommand {
  args: { request: JobCommandRequest };
  answer: string;
}

interface AnsweredPath {
  args: NoArgs;
  answer: string | null;
}

/** An entry of `check_projects_existence` ("displayPath"; older answers spelled it "display_path"). */
export interface AnsweredProjectEntry {
  path: string;
  name: string;
  displayPath?: string;
  display_path?: string;
}

export interface BackendCommands {
  // Window and shell
  close_window: { args: NoArgs; answer: void };
  minimize_window: { args: NoArgs; answer: void };
  is_app_packaged: { args: NoArgs; answer: boolean };
  kill_inference_processes: { args: NoArgs; answer: string };
  get_preview_ws_url: { args: NoArgs; answer: string };

  // Files, dialogs and projects
  create_dir: { args: { path: string }; answer: void };
  rename_file: { args: { from: string; to: string }; answer: void };
  delete_file: { args: { path: string }; answer: void };
  write_json_file: { args: { path: string; content: string }; answer: void };
  open_path: { args: { path: string }; answer: void };
  open_path_in_file_manager: { args: { path: string }; answer: void };
  check_projects_existence: { args: { projects: string[] }; answer: AnsweredProjectEntry[] };
  select_video_file: AnsweredPath;
  select_output_directory: AnsweredPath;
  select_temp_directory: AnsweredPath;
  pick_custom_model_source: AnsweredPath;
  create_project: AnsweredPath;
  open_project: AnsweredPath;

  // The custom-model library and model probes
  import_custom_model: { args: { sourcePath: string; classification?: CustomModelClassification | null }; answer: string };
  list_custom_models: { args: NoArgs; answer: CustomModelInfo[] };
  delete_custom_model: { args: { filename: string }; answer: void };
  update_custom_model_classification: { args: { filename: string; classification: CustomModelClassification | null }; answer: void };
  get_custom_models_directory: { args: NoArgs; answer: string };
  open_custom_models_folder: { args: NoArgs; answer: void };
  probe_custom_model_import: { args: { sourcePath: string }; answer: CustomModelImportProbe };
  list_bundled_models_for_engine: { args: { engine: string }; answer: string[] };
  find_models_on_disk: { args: { operation: string; engine: string; backend: string | null; models: string[] }; answer: (boolean | null)[] };
  probe_bundled_models_for_engine: { args: { engine: string }; answer: { filename: string; supported_scales: string[] }[] };

  // Checkpoints and partial outputs
  copy_file_to_checkpoint: { args: { sourcePath: string; itemId: string }; answer: string };
  delete_checkpoint_files: { args: { paths: string[] }; answer: number };
  finalize_partial_output: { args: NoArgs; answer: string };
  get_latest_partial_output: AnsweredPath;

  // System
  get_system_info: { args: NoArgs; answer: SystemInfo | null };
  get_hardware_info: { args: NoArgs; answer: HardwareInfo | null };
  get_gpu_memory_info: { args: NoArgs; answer: GpuMemoryInfo | null };
  get_windows_hdr_display_state: { args: NoArgs; answer: WindowsHdrDisplayState };
  dolby_vision_sdk_status: { args: NoArgs; answer: DolbyVisionSdkStatus };
  check_nvidia_gpu: { args: NoArgs; answer: boolean };
  get_inference_backend: { args: NoArgs; answer: string };
  get_app_dir: { args: NoArgs; answer: string };
  start_stats_monitoring: { args: NoArgs; answer: void };
  stop_stats_monitoring: { args: NoArgs; answer: void };

  // Runtime packages
  list_packages: { args: NoArgs; answer: DependencyPackageDef[] };
  check_dependency_status: { args: NoArgs; answer: DependencyStatus };
  get_installed_dependencies: { args: NoArgs; answer: Record<string, DependencyManifestDependency> };
  install_packages: { args: { packageIds: string[] }; answer: void };
  uninstall_packages: { args: { packageIds: string[] }; answer: void };
  check_external_resources: { args: NoArgs; answer: ExternalStatus };
  download_external_resources: { args: NoArgs; answer: void };

  // Media
  get_media_info: { args: { filePath: string }; answer: MediaInfo | null };
  probe_media_duration_seconds: { args: { filePath: string }; answer: number | null };
  detect_hw_encoding: { args: NoArgs; answer: unknown };
  extract_preview_frame: { args: { inputPath: string; timestamp: number }; answer: string };
  extract_processed_preview_frame: { args: { inputPath: string; timestamp: number; effects: PreviewEffectStepPayload[] }; answer: string };
  extract_preview_clip: { args: { inputPath: string; timestamp: number; windowSeconds: number }; answer: string };
  run_pass_resize: { args: { inputFile: string; outputPath: string; longestEdgePx: number; audioMode?: string | null }; answer: unknown };
  generate_thumbnail: { args: { filePath: string }; answer: string | null };
  encode_to_gif: { args: { inputPath: string; outputPath: string }; answer: unknown };
  convert_gif_to_video: { args: { gifPath: string; outputDir: string }; answer: string };
  cap_output_fps: { args: { inputPath: string; outputPath: string; maxFps: number }; answer: unknown };
  loop_to_duration: { args: { inputPath: string; outputPath: string; minDurationSecs: number }; answer: unknown };
  detect_alpha_channel: { args: { inputPath: string }; answer: boolean };
  extract_alpha_channel: { args: { inputPath: string; outputPath: string }; answer: unknown };
  merge_alpha_channel: { args: { rgbPath: string; alphaPath: string; outputPath: string }; answer: unknown };
  extract_and_concat_segments: { args: { segments: readonly unknown[]; outputPath: string }; answer: string };
  download_media_from_url: { args: { url: string }; answer: string };

  // Jobs
  run_upscaling: JobCommand;
  run_rife_trt: JobCommand;
  run_cain_trt: JobCommand;
  run_gmfss_trt: JobCommand;
  run_vfimamba: JobCommand;
  run_effect: JobCommand;
  run_restoration: JobCommand;
  build_tensorrt_engine: { args: { options: Record<string, unknown> }; answer: string };
  count_video_frames: { args: { filePath: string }; answer: number };
  cut_resume_tail: { args: { sourcePath: string; partialPath: string; outputPath: string }; answer: ResumeTailCut };
  join_resumed_output: {
    args: { pieces: ResumeJoinPiece[]; outputPath: string; audioSourcePath?: string; audioMode?: string; ffmpegParams?: string };
    answer: string;
  };
  get_inference_dir: { args: NoArgs; answer: string };
  get_python_executable_path: { args: NoArgs; answer: string };

  // Marketplace models
  download_marketplace_model: {
    args: { modelId: string; variantId: string; filename: string; downloadUrl: string; checksumSha256: string | null };
    answer: string;
  };
  cancel_marketplace_download: { args: { modelId: string; variantId: string; filename: string }; answer: void };
  delete_marketplace_model: { args: { filename: string }; answer: void };
  check_marketplace_models_installed: { args: { filenames: string[] }; answer: MarketplaceModelFile[] };
  get_marketplace_models_dir: { args: NoArgs; answer: string };

  // Plug-ins and hub
  list_plugins: { args: NoArgs; answer: PluginSummary[] };
  get_plugin_manifest: { args: { pluginId: string }; answer: PluginManifest };
  install_plugin: { args: { sourcePath: string }; answer: InstalledPlugin };
  remove_plugin: { args: { pluginId: string }; answer: void };
  get_plugins_directory: { args: NoArgs; answer: string };
  validate_plugin_parameters: { args: { pluginId: string; params: Record<string, unknown> }; answer: void };
  read_plugin_files: { args: { pluginId: string }; answer: Record<string, string> };
  fetch_github_listing_data: { args: { repoUrl: string; includePrereleases?: boolean }; answer: HubGitHubRepoData };
  fetch_huggingface_listing_data: { args: { repoUrl: string }; answer: HubHuggingFaceModelData };
  install_hub_plugin: {
    args: { listingId: string; version: string; packageUrl: string; checksumSha256?: string | null };
    answer: string;
  };
  install_hub_plugin_inline: {
    args: { listingId: string; version: string; manifest: Record<string, unknown>; files: Record<string, string> };
    answer: string;
  };
  check_hub_dependencies: { args: { requiredPluginIds: string[]; requiredModelFilenames: string[] }; answer: HubDependencyCheckResult };
  install_hub_pipeline_preset: { args: { listingId: string; version: string; presetJson: string }; answer: string };

  // Live preview and the integration server
  init_preview_server: { args: NoArgs; answer: void };
  get_preview_status: { args: NoArgs; answer: { available: boolean; reason: string | null } };
  get_active_preview_stream: { args: NoArgs; answer: string | null };
  unregister_preview_stream: { args: { streamId: string }; answer: void };
  start_integration_server: { args: NoArgs; answer: number };
  stop_integration_server: { args: NoArgs; answer: void };
  get_integration_server_status: { args: NoArgs; answer: Record<string, unknown> };
  get_integration_server_auth_token: { args: NoArgs; answer: string };

  // Presence and analytics
  discord_rpc_connect: { args: NoArgs; answer: unknown };
  discord_rpc_set_activity: { args: { state: string; details: string }; answer: unknown };
  discord_rpc_disconnect: { args: NoArgs; answer: unknown };
  analytics_status: { args: NoArgs; answer: { configured?: boolean } | null };
  send_analytics_events: { args: { events: readonly unknown[] }; answer: unknown };

  // Studio
  validate_studio_plan: { args: { request: { plan: StudioPlan } }; answer: StudioPlanValidationResult };
  run_studio_plan: { args: { request: RunStudioPlanRequest }; answer: RunStudioPlanResult };
  render_studio_preview: { args: { request: RenderStudioPreviewRequest }; answer: RenderStudioPreviewResult };
  cancel_studio_run: { args: { request: { runId: string } }; answer: CancelStudioRunResult };

  // Accounts and the secure store
  cache_user_avatar: { args: { url: string; provider: string; uid: string }; answer: AvatarCopy };
  github_sign_in: { args: { clientId: string }; answer: GitHubCredential };
  cancel_sign_in: { args: NoArgs; answer: void };
  github_refresh_jwt: { args: { accessToken: string; currentJwt: string }; answer: GitHubCredential };
  google_sign_in: { args: { clientId: string; clientSecret?: string }; answer: GoogleTokenSet };
  google_refresh_token: { args: { clientId: string; refreshToken: string; clientSecret?: string }; answer: GoogleRefreshedTokens };
  secure_store_set: { args: { key: string; value: string }; answer: void };
  secure_store_get: { args: { key: string }; answer: string | null };
  secure_store_delete: { args: { key: string }; answer: void };

  // Cloud transfers and launcher
  r2_stream_put_presigned: { args: { params: { upload_url: string; local_path: string; content_type?: string } }; answer: number };
  r2_stream_get_presigned: { args: { params: { download_url: string; dest_path: string } }; answer: number };
  hash_file_sha256: { args: { localPath: string }; answer: string };
  run_modal_cloud: { args: { scriptName: string; configJson: string; jobId: string; grantToken: string }; answer: number };
  kill_modal_cloud: { args: NoArgs; answer: string };
}

export interface ShellPluginCommands {
  'plugin:fs|exists': { args: { path: string }; answer: boolean };
  'plugin:fs|stat': { args: { path: string }; answer: FileStat };
  'plugin:fs|remove': { args: { path: string; recursive: boolean }; answer: void };
  'plugin:fs|mkdir': { args: { path: string; recursive: boolean }; answer: void };
  'plugin:path|resolve_directory': { args: { directory: 'appData' | 'resource' }; answer: string };
  'plugin:path|join': { args: { paths: string[] }; answer: string };
}

export type Commands = BackendCommands & ShellPluginCommands;
export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]['args'];
export type AnswerOf<C extends CommandName> = Commands[C]['answer'];

/** The job commands: each takes one request record and answers the output's path. */
export type JobCommandName = {
  [C in keyof BackendCommands]: BackendCommands[C] extends JobCommand ? C : never;
}[keyof BackendCommands];

/** The argument list of `invokeCommand` after the name: optional when the command takes nothing. */
export type ArgsParam<C extends CommandName> = ArgsOf<C> extends NoArgs ? [args?: NoArgs] : [args: ArgsOf<C>];
