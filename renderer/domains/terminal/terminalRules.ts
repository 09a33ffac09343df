/** Pure rules of the terminal view: entry colours, file names and the summary of the queue and the running item. */

/** What the terminal shows of a queue item (the queue is the processing's; the terminal only reads it). */
export interface RunItem {
  status: string;
  inputVideo?: unknown;
}

/** What the terminal shows of the running item's progress. */
export interface RunProgress {
  currentFrame: number;
  totalFrames: number;
  fpsText: string;
  etaText: string;
  pipelineInfo: { currentStep: number; totalSteps: number } | null;
}

export type LogTone = 'danger' | 'warning' | 'success' | 'neutral';

/** The first matching rule wins: error words, then warnings, then success words. */
export function getLogTone(entry: string): LogTone {
  const text = entry.toLowerCase();
  if (text.includes('error') || text.includes('failed') || text.includes('traceback')) return 'danger';
  if (text.includes('warn')) return 'warning';
  if (text.includes('completed') || text.includes('finished') || text.includes('success')) return 'success';
  return 'neutral';
}

const TONE_COLORS: Record<LogTone, string> = {
  danger: 'var(--mantine-color-red-5)',
  warning: 'var(--mantine-color-yellow-5)',
  success: 'var(--mantine-color-teal-5)',
  neutral: 'var(--mantine-color-dimmed)',
};

export function getLogColor(entry: string): string {
  return TONE_COLORS[getLogTone(entry)];
}

/** The last part of a path (either slash); the whole path when that part is empty. */
export function formatFileName(path: string): string {
  if (!path) return 'Unknown input';
  const last = path.replace(/\\/g, '/').split('/').pop() ?? '';
  return last === '' ? path : last;
}

export type SummaryStatus = 'Processing' | 'Queued' | 'Idle';

export interface TerminalSummary {
  status: SummaryStatus;
  itemLabel: string;
  pending: number;
  failed: number;
  completed: number;
}

/** One pass over the queue in order; the last processing item is the one named. */
export function summarizeQueue(items: readonly RunItem[]): TerminalSummary {
  let processing: RunItem | undefined;
  let pending = 0;
  let failed = 0;
  let completed = 0;
  for (const item of items) {
    if (item.status === 'processing') processing = item;
    else if (item.status === 'pending') pending += 1;
    else if (item.status === 'failed') failed += 1;
    else if (item.status === 'completed') completed += 1;
  }
  const status: SummaryStatus = processing ? 'Processing' : pending > 0 ? 'Queued' : 'Idle';
  const itemLabel = processing ? formatFileName(String(processing.inputVideo ?? '')) : 'No active item';
  return { status, itemLabel, pending, failed, completed };
}

export function stepLabel(progress: Pick<RunProgress, 'pipelineInfo'>): string {
  const info = progress.pipelineInfo;
  return info && info.totalSteps > 0 ? `Step ${info.currentStep}/${info.totalSteps}` : 'Single-step run';
}

export function framesLabel(progress: Pick<RunProgress, 'currentFrame' | 'totalFrames'>): string | null {
  return progress.totalFrames > 0 ? `Frames ${progress.currentFrame}/${progress.totalFrames}` : null;
}

/** Distance below which the list counts as sitting at its end. */
export const FOLLOW_THRESHOLD_PX = 50;

export function distanceFromEnd(element: Pick<HTMLElement, 'scrollHeight' | 'scrollTop' | 'clientHeight'>): number {
  return element.scrollHeight - element.scrollTop - element.clientHeight;
}

export function isAtEnd(element: Pick<HTMLElement, 'scrollHeight' | 'scrollTop' | 'clientHeight'>): boolean {
  return distanceFromEnd(element) < FOLLOW_THRESHOLD_PX;
}
