/**
 * Heading ids of rendered READMEs: the heading's own text pieces, lower-cased,
 * white space turned into "-", "&" into "-and-", other punctuation dropped.
 */

import type { ReactNode } from 'react';

/** The slug of a heading whose direct pieces are `pieces` (texts; anything else counts as empty text). */
export function slugify(pieces: ReactNode): string {
  const list = Array.isArray(pieces) ? pieces : [pieces];
  const text = list
    .map((piece) => (typeof piece === 'string' ? piece : typeof piece === 'number' ? String(piece) : ''))
    .join(' ')
    .trim()
    .toLowerCase();
  return text
    .replace(/\s+/g, '-')
    .replace(/&/g, '-and-')
    .replace(/[^A-Za-z0-9_-]/g, '')
    .replace(/-+/g, '-');
}
