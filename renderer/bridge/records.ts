/**
 * Records exchanged with the back end's shared commands. Member names are the
 * keys of the back end's replies, snake_case ones included.
 */

/** The studio editor's timeline plan; the bridge passes it on untouched. */
export interface StudioPlan {
  version: number;
  projectId: string;
  generatedAt: string;
  hasAdjustmentLayers: boolean;
  segments: unknown[];
  [member: string]: unknown;
}

export interface PreviewEffectStepPayload {
  type: string;
  scale?: string;
  sharpness?: number;
  lineDarkenStrength?: number;
  temporalStrength?: number;
  descaleHeight?: number;
}

export interface StudioPlanValidationResult {
  valid: boolean;
  reasons: string[];
  warnings?: string[];
}

export interface RunStudioPlanRequest {
  plan: StudioPlan;
  outputDir: string;
  runId?: string;
  outputFilename?: string;
  ffmpegParams?: string;
  extension?: string;
  streams?: number;
  fp16?: boolean;
  maxResolution?: number;
  resourceLimits?: Record<string, unknown>;
}

export interface StudioExecutorTimings {
  segmentExtractMs: number;
  probeMs: number;
  effectsMs: number;
  concatMs: number;
}

export interface RunStudioPlanResult {
  outputPath: string;
  segmentCount: number;
  processedStepCount: number;
  renderMs: number;
  runId?: string;
  timings?: StudioExecutorTimings;
}

export interface RenderStudioPreviewRequest {
  plan: StudioPlan;
  timelineTime: number;
  runId?: string;
  windowSeconds?: number;
  maxPreviewResolution?: number;
  applyEffects?: boolean;
  warmRunnerEnabled?: boolean;
  warmRunnerIdleTimeoutMs?: number;
}

export interface RenderStudioPreviewTimings {
  parseMs: number;
  segmentSelectMs: number;
  executorMs: number;
  frameExtractMs: number;
  workerDispatchMs: number;
  inferenceOnlyMs: number;
  coldInitMs: number;
  totalMs: number;
  executor?: StudioExecutorTimings;
}

export interface RenderStudioPreviewResult {
  framePath: string;
  renderMs: number;
  processedStepCount: number;
  fromCache: boolean;
  runId?: string;
  warmHit?: boolean;
  workerReuseCount?: number;
  runnerReused?: boolean;
  runnerKey?: string;
  warmStartMs?: number;
  timings?: RenderStudioPreviewTimings;
}

export type StudioRunStage =
  | 'run_started'
  | 'segment_started'
  | 'segment_completed'
  | 'step_started'
  | 'step_completed'
  | 'run_completed'
  | 'run_failed';

/** Payload of the "studio-run-stage" event. */
export interface StudioRunStageEventPayload {
  runId: string;
  stage: StudioRunStage;
  elapsedMs: number;
  stageMs?: number;
  segmentIndex?: number;
  segmentCount?: number;
  stepIndex?: number;
  stepCount?: number;
  stepType?: string;
  message?: string;
}

export interface CancelStudioRunResult {
  runId: string;
  cancelled: boolean;
}

export interface DolbyVisionSdkStatus {
  configured: boolean;
  root: string | null;
  message: string;
}

export interface WindowsHdrDisplayState {
  platform: string;
  hdrEnabled: boolean | null;
  note: string;
}

export interface GpuMemoryInfo {
  total_mb: number;
  available_mb: number;
  vendor: string;
}

export type RuntimeReadiness = 'ready' | 'missing' | 'incomplete' | 'outdated';

export interface ExternalStatus {
  status: RuntimeReadiness;
  details: string[];
  bundle_version: string | null;
}

export type DependencyType = 'pythonPackage' | 'vsPlugin' | 'binary' | 'model';

export interface DependencyManifestDependency {
  id: string;
  packageName: string;
  version: string;
  dependencyType: DependencyType;
  installedPaths: string[];
}

export type GpuFilter = 'any' | 'nvidia' | 'appleSilicon' | 'nonNvidia';

export interface DependencyPackageEntry {
  id: string;
  displayName: string;
  packageName: string;
  version: string;
  dependencyType: DependencyType;
  sizeEstimate: number;
  autoUpdate: boolean;
  downloadUrl?: string | null;
  extraIndexUrl?: string | null;
  importName?: string | null;
  checksumSha256?: string | null;
  platform?: string | null;
  arch?: string | null;
  targetSubdir?: string | null;
  gpuFilter?: GpuFilter | null;
}

export interface DependencyPackageDef {
  id: string;
  name: string;
  description: string;
  required: boolean;
  recommended: boolean;
  disabled: boolean;
  installed: boolean;
  disabledReason?: string | null;
  dependencies: DependencyPackageEntry[];
}

/** The stages of a local job and of a cloud run; a cloud run reports its own ("processing-stage"). */
export type LocalStage = 'initializing' | 'building' | 'graphing' | 'processing' | 'finalizing';
export type CloudStage = 'preparing' | 'uploading' | 'provisioning' | 'building' | 'graphing' | 'processing' | 'finalizing';
export type ProcessingStage = LocalStage | CloudStage;

/**
 * The machine's load as the back end's statistics monitor sends it ("processing-stats"): percent,
 * degrees Celsius and bytes; a reading that is not a finite number comes as null.
 */
export interface SystemStatsRecord {
  cpu: { usage: number | null; temperature: number | null; cores: number };
  gpu: { usage: number | null; temperature: number | null; memory_used: number; memory_total: number };
}

/**
 * A cloud run's counters as the cloud executor passes them on ("processing-stats"): `fps`,
 * `progress`, `frame`, `total`, `eta` and `status` as the job's record or its launcher's progress
 * line gave them.
 */
export type CloudRunStats = Record<string, unknown>;

/** Payload of the "dep-install-progress" event; every member is always present. */
export interface DependencyInstallProgress {
  packageId: string;
  dependencyId: string;
  phase: 'downloading' | 'verifying' | 'extracting' | 'installing' | 'complete';
  message: string;
  current: number;
  total: number;
  bytesDownloaded: number;
  totalBytes: number;
  bytesWritten: number;
}

export interface DependencyStatus {
  status: RuntimeReadiness;
  details: string[];
  installedPackages: string[];
}

export interface HubDependencyCheckResult {
  missingPlugins: string[];
  missingModels: string[];
}

export interface HubGitHubReleaseAsset {
  name: string;
  downloadUrl: string;
  sizeBytes: number;
  updatedAt?: string;
}

export interface HubGitHubRelease {
  tag: string;
  name: string;
  body: string;
  draft: boolean;
  prerelease: boolean;
  publishedAt?: string;
  assets: HubGitHubReleaseAsset[];
}

export interface HubGitHubRepoData {
  owner: string;
  repo: string;
  readmeMarkdown?: string;
  readmeHtmlUrl?: string;
  releases: HubGitHubRelease[];
}

export interface HubHuggingFaceRef {
  name: string;
  refType: string;
  target?: string;
}

export interface HubHuggingFaceModelData {
  repoId: string;
  sha?: string;
  lastModified?: string;
  modelCardMarkdown?: string;
  refs: HubHuggingFaceRef[];
}

/** Replies owned by other screens; typed loosely until those screens define them. */
export type MediaInfo = Record<string, unknown>;
export type SystemInfo = Record<string, unknown>;
export type HardwareInfo = Record<string, unknown>;
export type PluginSummary = Record<string, unknown>;
export type PluginManifest = Record<string, unknown>;
export type InstalledPlugin = Record<string, unknown>;

export interface GitHubUser {
  id: string;
  login: string;
  name: string;
  email: string | null;
  avatar_url: string;
}

export interface GitHubCredential {
  jwt: string;
  accessToken: string;
  user: GitHubUser;
}

export interface GoogleTokenSet {
  idToken: string;
  accessToken: string;
  refreshToken: string | null;
}

export interface GoogleRefreshedTokens {
  idToken: string;
  accessToken: string;
}

/** The avatar's local copy written by the back end, or the host's 429 answer. */
export type AvatarCopy = { path: string } | { rateLimited: true };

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

export interface FileStat {
  isFile: boolean;
  isDirectory: boolean;
  size: number;
}

export interface ResumeTailCut {
  /** The first source frame of the tail. */
  sourceFrame: number;
  partialFrames: number;
  /** Frames of the partial output the joined result keeps. */
  keptFrames: number;
  startSeconds: number;
}

export interface ResumeJoinPiece {
  path: string;
  /** Only the first frames of the piece; all when absent. */
  frames?: number;
}
