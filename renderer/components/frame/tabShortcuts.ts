/** Keyboard shortcuts of the working window's tabs, and the palette's items. */

import type { TabType } from '../../stores/tabs';

export interface PaletteItem {
  id: TabType;
  name: string;
  /** The key pressed with Ctrl. */
  key: string;
  keywords: string;
}

export const PALETTE_SECTION = 'Navigation';

export const PALETTE_ITEMS: readonly PaletteItem[] = [
  { id: 'addtask', name: 'Add Task', key: '1', keywords: 'add task interpolation upscaling restoration' },
  { id: 'processing', name: 'Processing', key: '2', keywords: 'processing process video' },
  { id: 'models', name: 'Models', key: '3', keywords: 'models download ai' },
  { id: 'queue', name: 'Queue', key: '4', keywords: 'queue jobs tasks' },
  { id: 'terminal', name: 'Terminal', key: '5', keywords: 'terminal console logs' },
  { id: 'hub', name: 'Hub', key: '6', keywords: 'hub marketplace plugins pipelines' },
  { id: 'dependencies', name: 'Dependencies', key: '7', keywords: 'dependencies runtime packages install' },
  { id: 'settings', name: 'Settings', key: ',', keywords: 'settings preferences config' },
];

type ShortcutKeys = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>;

/** The tab a key press switches to: Ctrl with 1 to 7 or ",", and no other modifier. */
export function tabForShortcut(event: ShortcutKeys): TabType | null {
  if (!event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return null;
  return PALETTE_ITEMS.find((item) => item.key === event.key)?.id ?? null;
}

/**
 * Whether a press on the element should leave the window where it is: the
 * element or one of its ancestors up to the body is marked "no-drag".
 */
export function isNoDragTarget(element: Element | null): boolean {
  for (let node = element; node && node !== document.body; node = node.parentElement) {
    if (node.getAttribute('data-app-region') === 'no-drag') return true;
    const style = (node as HTMLElement).style as CSSStyleDeclaration & { appRegion?: string; webkitAppRegion?: string };
    if (style?.appRegion === 'no-drag' || style?.webkitAppRegion === 'no-drag') return true;
  }
  return false;
}
