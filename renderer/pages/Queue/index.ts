export { Queue, Queue as QueuePage, startQueue } from './QueuePage';
export { MediaInfo, QueueSidePanel } from '../../domains/processing/queue/QueueSidePanel';
