/** The check of the Add Task form before anything is queued. */

export interface AddTaskInput {
  inputVideo: string;
  outputPath: string;
  isPipelineMode: boolean;
  pipelineSteps: readonly { type?: string; passResizeLongestEdge?: unknown }[];
}

export const MIN_PASS_RESIZE_EDGE = 64;

/** A "downscale between passes" step needs a finite longest edge of at least 64 pixels. */
export function isValidPassResizeEdge(value: unknown): boolean {
  return typeof value === 'number' && Number.isFinite(value) && value >= MIN_PASS_RESIZE_EDGE;
}

/** The first rule that fails gives its message; nothing when the form may be queued. */
export function validateAddTaskInput(input: AddTaskInput): string | undefined {
  if (!input.inputVideo) return 'Select an input video to continue.';
  if (!input.outputPath) return 'Select an output directory to continue.';
  if (input.isPipelineMode && input.pipelineSteps.length === 0) return 'Add at least one pipeline step before queueing.';
  if (input.pipelineSteps.some((step) => step.type === 'pass_resize' && !isValidPassResizeEdge(step.passResizeLongestEdge))) {
    return 'Each “Downscale (between passes)” step needs longest edge ≥ 64 (e.g. 1080).';
  }
  return undefined;
}
