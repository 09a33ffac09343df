export { decodePreviewPacket, type PreviewPacket } from './previewPacket';
export { LivePreviewClient, reconnectDelay, type LivePreviewDeps, type PreviewFlags, type PreviewSocket } from './livePreviewClient';
export { browserPreviewDeps, installLivePreview, usePreviewStream } from './usePreviewStream';
