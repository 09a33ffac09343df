/** Identifiers of the working window's tabs. */
export const TAB_TYPES = [
  'addtask',
  'videoeditor',
  'nodeeditor',
  'models',
  'queue',
  'processing',
  'hub',
  'settings',
  'dependencies',
  'terminal',
] as const;

export type TabType = (typeof TAB_TYPES)[number];

export function isTabType(value: string): value is TabType {
  return (TAB_TYPES as readonly string[]).includes(value);
}
