import { Terminal } from '../domains/terminal/Terminal';
import { progressState } from '../domains/processing/telemetry/progressStore';
import { useQueueItems } from '../hooks/useQueueItems';

/** The terminal over the processing queue: its items and the running item's progress. */
export function RunTerminal({ isMinimized = false }: { isMinimized?: boolean }) {
  return <Terminal isMinimized={isMinimized} items={useQueueItems()} progress={progressState} />;
}
