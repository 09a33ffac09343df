export { Queue, Queue as QueuePage, startQueue } from './QueuePage';
export { MediaInfo, QueueSidePanel } from './QueueSidePanel';
