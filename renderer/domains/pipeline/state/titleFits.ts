/**
 * Whether a node's title fits its card at a given width, by width and title, as measured the first
 * time: the zoomed-out cards ask on every mount, so the answer is remembered for the page.
 */

import { createCache } from '../../../utils/createCache';

const titleFits = createCache<string, boolean>();

const keyOf = (title: string, width: number) => `${width}\n${title}`;

/** The remembered answer, or undefined when this title was not measured at this width. */
export function titleFitOf(title: string, width: number): boolean | undefined {
  return titleFits.get(keyOf(title, width));
}

export function rememberTitleFit(title: string, width: number, fits: boolean): void {
  titleFits.remember(keyOf(title, width), fits);
}

