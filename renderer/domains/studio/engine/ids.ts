/**
 * Ids of the editor's projects, tracks, clips, markers and effects: a prefix, the milliseconds
 * since 1970 and one sequence shared by every prefix, so two ids made in the same millisecond
 * still differ.
 */

import { createStore } from '../../../utils/createStore';

/** The last number handed out. */
const sequence = createStore<{ last: number }>({ last: 0 });

export function newId(prefix: string): string {
  const next = sequence.get().last + 1;
  sequence.update({ last: next });
  return `${prefix}-${Date.now()}-${next}`;
}
