/**
 * Keeps the graph's layer painted as it is while the view moves. Each step of a pan or zoom changes
 * the part of the graph the view maps to, and the browser paints the layer again for it at every
 * step, though nothing on it changed. A transform animation that adds nothing to the layer's own
 * transform tells the browser that the transform is in motion: it keeps the layer's content whole
 * for the whole gesture and only moves and scales it. The animation ends when the view rests, and
 * the layer is drawn for the view it rests at.
 */

const NOTHING_ADDED: Keyframe[] = [{ transform: 'none' }, { transform: 'none' }];

/** Starts holding `layer` as painted; returns a function that lets it go. */
export function holdLayerWhileMoving(layer: HTMLElement | null | undefined): () => void {
  if (!layer || typeof layer.animate !== 'function') return () => {};
  const animation = layer.animate(NOTHING_ADDED, { duration: Number.POSITIVE_INFINITY, composite: 'add' });
  // An engine that cannot add an animation to the layer's transform would replace it with none.
  if ((animation.effect as KeyframeEffect | null)?.composite !== 'add') {
    animation.cancel();
    return () => {};
  }
  return () => animation.cancel();
}
