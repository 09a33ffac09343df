/** Clip thumbnails: one image per path, at most 500 kept, least recently used dropped first. */

import { isDesktopShell, toAssetUrl } from '../../../frontendCommandBridge';

export const THUMBNAIL_CACHE_SIZE = 500;

interface Entry {
  image: HTMLImageElement;
  loaded: boolean;
  failed: boolean;
}

export function thumbnailUrl(path: string, inShell = isDesktopShell): string {
  if (/^(https?:|asset:|blob:|data:)/i.test(path) || !inShell) return path;
  return toAssetUrl(path);
}

export class ThumbnailCache {
  private readonly entries = new Map<string, Entry>();

  constructor(
    private readonly onLoad: () => void,
    private readonly capacity = THUMBNAIL_CACHE_SIZE,
  ) {}

  /** The loaded image for the path, or null while it loads or after it failed. */
  get(path: string): HTMLImageElement | null {
    let entry = this.entries.get(path);
    if (entry) {
      this.entries.delete(path);
      this.entries.set(path, entry);
    } else {
      if (this.entries.size >= this.capacity) {
        const oldest = this.entries.keys().next().value;
        if (oldest !== undefined) this.entries.delete(oldest);
      }
      const image = new Image();
      entry = { image, loaded: false, failed: false };
      const current = entry;
      image.onload = () => {
        current.loaded = true;
        this.onLoad();
      };
      image.onerror = () => {
        current.failed = true;
      };
      this.entries.set(path, entry);
      image.src = thumbnailUrl(path);
    }
    return entry.loaded && !entry.failed ? entry.image : null;
  }

  get size(): number {
    return this.entries.size;
  }
}
