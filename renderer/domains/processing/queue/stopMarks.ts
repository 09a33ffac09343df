/**
 * Items whose stop or pause the user asked for and that are not recorded yet: from the click until
 * the stopped item carries its checkpoint. The cards say so at once, and nothing resumes such an
 * item before its stop wrote what the resume needs. Kept in memory only: a stop does not outlive
 * the page.
 */

import { createStore } from '../../../utils/createStore';
import type { ReadableStore } from '../../../utils/useStore';

export type StopKind = 'stopping' | 'pausing';

export interface StopMarks {
  marks: Readonly<Record<string, StopKind>>;
}

const store = createStore<StopMarks>({ marks: {} });
/** The latest mark of each item: an earlier stop's end leaves a later one in place. */
const tokens = new Map<string, symbol>();

export const stopMarks: ReadableStore<StopMarks> = store;

export function stopMarkOf(id: string | undefined | null): StopKind | undefined {
  return id ? store.get().marks[id] : undefined;
}

/** Marks the item; the answer clears this mark (a later mark of the same item stays). */
export function markStopping(id: string, kind: StopKind): () => void {
  const token = Symbol(id);
  tokens.set(id, token);
  store.update({ marks: { ...store.get().marks, [id]: kind } });
  return () => {
    if (tokens.get(id) !== token) return;
    tokens.delete(id);
    const rest = { ...store.get().marks };
    delete rest[id];
    store.update({ marks: rest });
  };
}
