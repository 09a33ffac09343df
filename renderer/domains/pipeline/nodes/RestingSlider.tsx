/**
 * A node's slider. Until the pointer reaches it or it takes focus, it is drawn as plain elements
 * with the UI kit's classes and variables, so that it looks exactly as the kit's slider does but
 * costs none of the kit's components when a card is built. From then on it is the kit's slider,
 * which does all the dragging, stepping and its value label.
 */

import { Slider } from '@mantine/core';
import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { flushSync } from 'react-dom';

export interface RestingSliderProps {
  value: number;
  min?: number;
  max?: number;
  step?: number;
  onChange(value: number): void;
}

const ROOT_STYLE = { '--slider-size': 'var(--slider-size-xs)', '--slider-radius': 'var(--mantine-radius-xl)', '--slider-thumb-size': 'calc(var(--slider-size) * 2)' } as CSSProperties;

/** Where the thumb sits along the track, in percent, as the kit places it. */
function thumbPosition(value: number, min: number, max: number): number {
  const position = ((value - min) / (max - min)) * 100;
  return Math.min(Math.max(position, 0), 100);
}

export function RestingSlider({ value, min = 0, max = 100, step, onChange }: RestingSliderProps) {
  // 'focus' when it came alive by taking focus: the kit's thumb then takes it over.
  const [live, setLive] = useState<false | 'pointer' | 'focus'>(false);
  const root = useRef<HTMLDivElement | null>(null);
  const cameByFocus = live === 'focus';
  useLayoutEffect(() => {
    if (cameByFocus) root.current?.querySelector<HTMLElement>('[role="slider"]')?.focus();
  }, [cameByFocus]);

  if (live || !Number.isFinite(value)) {
    return <Slider ref={root} size="xs" min={min} max={max} step={step} value={value} onChange={onChange} className="nodrag" />;
  }
  const shown = Math.min(Math.max(value, min), max);
  const position = thumbPosition(shown, min, max);
  const wake = (how: 'pointer' | 'focus') => flushSync(() => setLive(how));
  return (
    <div className="nodrag m_dd36362e mantine-Slider-root" data-size="xs" tabIndex={-1} style={ROOT_STYLE} onPointerEnter={() => wake('pointer')} onFocus={() => wake('focus')}>
      <div className="m_a8645c2 mantine-Slider-trackContainer">
        <div className="m_c9ade57f mantine-Slider-track">
          <div className="m_38aeed47 mantine-Slider-bar" style={{ '--slider-bar-width': `calc(${position}% + 2 * var(--slider-size))`, '--slider-bar-offset': 'calc(0% - var(--slider-size))' } as CSSProperties} />
          <div
            className="mantine-focus-auto m_c9a9a60a mantine-Slider-thumb"
            tabIndex={0}
            role="slider"
            aria-label=""
            aria-valuemax={max}
            aria-valuemin={min}
            aria-valuenow={shown}
            style={{ '--slider-thumb-offset': `${position}%` } as CSSProperties}
          />
          <div />
        </div>
      </div>
      <input type="hidden" value={shown} />
    </div>
  );
}
