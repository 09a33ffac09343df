/** The thin strip under the title bar that shows the running item's progress. */
export function ProcessingProgressBar({ progress, isProcessing }: { progress: number; isProcessing: boolean }) {
  const percent = Math.max(0, Math.min(100, progress));
  return (
    <div className="tavro-processing-strip" data-active={isProcessing} aria-hidden={!isProcessing}>
      {isProcessing && <div className="tavro-processing-strip-fill" style={{ width: `${percent}%` }} />}
    </div>
  );
}
