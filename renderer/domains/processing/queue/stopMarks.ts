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
  /** The latest mark of each item: an earlier stop's end leaves a later one in place. */
  tokens: Readonly<Record<string, symbol>>;
}

const store = createStore<StopMarks>({ marks: {}, tokens: {} });

export const stopMarks: ReadableStore<StopMarks> = store;

function without<T>(record: Readonly<Record<string, T>>, id: string): Record<string, T> {
  const rest = { ...record };
  delete rest[id];
  return rest;
}

export function stopMarkOf(id: string | undefined | null): StopKind | undefined {
  return id ? store.get().marks[id] : undefined;
}

/** Marks the item; the answer clears this mark (a later mark of the same item stays). */
export function markStopping(id: string, kind: StopKind): () => void {
  const token = Symbol(id);
  const { marks, tokens } = store.get();
  store.update({ marks: { ...marks, [id]: kind }, tokens: { ...tokens, [id]: token } });
  return () => {
    const now = store.get();
    if (now.tokens[id] !== token) return;
    store.update({ marks: without(now.marks, id), tokens: without(now.tokens, id) });
  };
}
