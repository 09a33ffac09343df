/**
 * The older output path of the queue processor and the job dispatchers: lines
 * go into the page's legacy terminal element when it exists (its "mirror"),
 * else into the terminal log. It also mirrors the back end's log events into
 * that element while a local job runs.
 */

import type { EventName } from '../../bridge/events';
import { appendTerminalLog } from './terminalStore';
import { getShellApi, type Unlisten } from '../../services/shell';

export const TERMINAL_ELEMENT_ID = 'terminal-text';
/** Lines the mirror keeps; older ones are dropped as new ones arrive. */
export const MAX_MIRROR_LINES = 500;

const LOG_EVENTS: [EventName, string][] = [
  ['engine-build-stdout', '[trtexec] '],
  ['engine-build-stderr', '[trtexec] '],
  ['vspipe-log', '[VSPipe] '],
  ['ffmpeg-log', '[FFmpeg] '],
];
const FFMPEG_LABEL = '[FFmpeg] ';

function readMirror(element: HTMLElement): string {
  return element instanceof HTMLTextAreaElement ? element.value : (element.textContent ?? '');
}

function writeMirror(element: HTMLElement, text: string): void {
  if (element instanceof HTMLTextAreaElement) element.value = text;
  else element.textContent = text;
}

function scrollToEnd(element: HTMLElement): void {
  if (element.scrollHeight > element.clientHeight) element.scrollTop = element.scrollHeight;
}

/** Drops the oldest lines past the cap. */
function bounded(text: string): string {
  let start = 0;
  let lines = 1;
  for (let i = text.length - 1; i >= 0; i--) {
    if (text.charCodeAt(i) !== 10) continue;
    lines += 1;
    if (lines > MAX_MIRROR_LINES) {
      start = i + 1;
      break;
    }
  }
  return start === 0 ? text : text.slice(start);
}

function mirrorAppend(element: HTMLElement, line: string): void {
  const mirror = readMirror(element);
  writeMirror(element, bounded(mirror === '' ? line : `${mirror}\r\n${line}`));
  scrollToEnd(element);
}

/** FFmpeg's progress line replaces the last FFmpeg line of the mirror, so the mirror does not fill with them. */
function mirrorProgress(element: HTMLElement, text: string): void {
  const lines = readMirror(element).split(/\r?\n/);
  for (let i = lines.length - 1; i >= 0; i--) {
    if (lines[i]!.startsWith(FFMPEG_LABEL)) {
      lines[i] = FFMPEG_LABEL + text;
      writeMirror(element, lines.join('\r\n'));
      scrollToEnd(element);
      return;
    }
  }
  mirrorAppend(element, FFMPEG_LABEL + text);
}

const isProgressText = (text: string) => text.includes('frame=') && text.includes('fps=') && text.includes('speed=');

export const terminalManager = {
  getTerminalElement(): HTMLElement | null {
    if (typeof document === 'undefined') return null;
    return document.getElementById(TERMINAL_ELEMENT_ID);
  },

  appendTerminalLine(element: HTMLElement | null, text: unknown): void {
    if (!element || typeof text !== 'string' || text === '') {
      this.appendToStorage(text as string);
      return;
    }
    mirrorAppend(element, text);
  },

  appendToStorage(text: string): void {
    try {
      appendTerminalLog(text);
    } catch (error) {
      console.error('[TerminalManager] Failed to append to terminal store:', error);
    }
  },

  formatBackendLogPayload(payload: unknown): string {
    if (payload === null || payload === undefined) return '';
    if (typeof payload === 'string') return payload;
    if (typeof payload === 'object') {
      try {
        return JSON.stringify(payload) ?? String(payload);
      } catch {
        return String(payload);
      }
    }
    return String(payload);
  },

  /**
   * Subscribes the four log events one after the other and answers the
   * handles of those that succeeded. Handles given in `existing` are detached
   * first, and that list is emptied.
   */
  async registerBackendLogListeners(element: HTMLElement | null, existing: Unlisten[]): Promise<Unlisten[]> {
    const shell = getShellApi();
    if (!element || !shell?.event) return [];
    if (existing.length > 0) {
      this.detachBackendLogListeners(existing);
      existing.length = 0;
    }
    const handles: Unlisten[] = [];
    for (const [name, label] of LOG_EVENTS) {
      try {
        const handle = await shell.event.listen(name, ({ payload }) => {
          const text = this.formatBackendLogPayload(payload);
          if (name === 'ffmpeg-log' && isProgressText(text)) mirrorProgress(element, text);
          else mirrorAppend(element, label + text);
        });
        handles.push(handle);
      } catch (error) {
        console.warn(`[TerminalManager] Failed to listen for ${name}:`, error);
      }
    }
    return handles;
  },

  detachBackendLogListeners(handles: Unlisten[]): void {
    for (const handle of handles) {
      try {
        handle();
      } catch (error) {
        console.warn('[TerminalManager] Failed to detach a log listener:', error);
      }
    }
  },
};
