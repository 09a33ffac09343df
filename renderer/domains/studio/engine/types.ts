/** The studio editor's project model. Times are seconds, pixel values CSS pixels. */

export type TrackType = 'video' | 'audio' | 'effects';
export type EditorMode = 'trim' | 'full';
export type ToolType = 'select' | 'trim' | 'razor' | 'hand';
export type PlaybackState = 'playing' | 'paused' | 'stopped';

export interface ClipEffect {
  id: string;
  type: string;
  engine: string;
  model: string;
  config: Record<string, unknown>;
  enabled: boolean;
}

export interface Clip {
  id: string;
  trackId: string;
  assetId: string;
  /** Timeline start. */
  position: number;
  duration: number;
  /** Times in the source file. */
  inPoint: number;
  outPoint: number;
  effects: ClipEffect[];
  volume?: number;
  opacity?: number;
}

export interface Track {
  id: string;
  type: TrackType;
  name: string;
  clips: Clip[];
  muted: boolean;
  locked: boolean;
  height: number;
}

export interface MediaAsset {
  id: string;
  filePath: string;
  type: 'video';
  duration: number;
  fps?: number;
  resolution?: { width: number; height: number };
  thumbnailPath?: string;
  label: string;
  waveformData?: number[];
}

export interface Marker {
  id: string;
  time: number;
  label: string;
  color: string;
}

export interface ViewState {
  /** Pixels per second. */
  zoom: number;
  scrollX: number;
  scrollY: number;
}

export interface EditorProject {
  id: string;
  mediaBin: MediaAsset[];
  timeline: { tracks: Track[]; duration: number; markers: Marker[] };
  playhead: number;
  selection: { clipIds: string[] };
  viewState: ViewState;
  mode: EditorMode;
}

export interface PlaybackInfo {
  state: PlaybackState;
  currentTime: number;
  shuttleSpeed: number;
}
