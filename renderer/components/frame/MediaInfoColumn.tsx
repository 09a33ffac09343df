import { QueueSidePanel } from '../../domains/processing/queue/QueueSidePanel';

/** The column beside Add Task that describes the chosen input and the queue. */
export function MediaInfoColumn() {
  return (
    <aside className="tavro-media-column" aria-label="Media information" data-testid="media-info-column">
      <QueueSidePanel tab="addtask" />
    </aside>
  );
}
