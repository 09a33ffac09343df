/**
 * A node's number field. Until the pointer reaches it or it takes focus, it is drawn as plain
 * elements with the UI kit's classes and variables, so that it looks exactly as the kit's number
 * input does but costs no component of the kit, nor its number formatting, when a card is built.
 * From then on it is the kit's number input, which does all the typing, stepping and clamping.
 */

import { NumberInput } from '@mantine/core';
import { useId, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { flushSync } from 'react-dom';

export interface RestingNumberInputProps {
  label?: string;
  value: number;
  min?: number;
  max?: number;
  step?: number;
  allowDecimal?: boolean;
  onChange(value: number | string): void;
}

const CHEVRON_PATH =
  'M3.13523 6.15803C3.3241 5.95657 3.64052 5.94637 3.84197 6.13523L7.5 9.56464L11.158 6.13523C11.3595 5.94637 11.6759 5.95657 11.8648 6.15803C12.0536 6.35949 12.0434 6.67591 11.842 6.86477L7.84197 10.6148C7.64964 10.7951 7.35036 10.7951 7.15803 10.6148L3.15803 6.86477C2.95657 6.67591 2.94637 6.35949 3.13523 6.15803Z';
/**
 * The up chevron is the down one turned half a turn within the drawing, as the kit turns its box.
 * Turned inside the drawing it stays part of the card's painting: a box turned by a style transform
 * is painted on its own, and while the view moves the browser gives it, and each card above it, a
 * layer of its own at the gesture's first step.
 */
const UP_TURN = 'rotate(180 7.5 7.5)';
const CHEVRON_STYLE = { width: 'var(--ni-chevron-size)', height: 'var(--ni-chevron-size)' };
const LABEL_STYLE = { '--input-label-size': 'var(--mantine-font-size-xs)' } as CSSProperties;
const WRAPPER_STYLE = {
  '--input-height': 'var(--input-height-xs)',
  '--input-fz': 'var(--mantine-font-size-xs)',
  '--input-right-section-width': 'var(--ni-right-section-width-xs)',
} as CSSProperties;
const CONTROLS_STYLE = { '--ni-chevron-size': 'var(--ni-chevron-size-xs)' } as CSSProperties;
const CONTROL_CLASS = 'mantine-focus-auto m_80b4b171 mantine-NumberInput-control m_87cf2631 mantine-UnstyledButton-root';

/**
 * The text the kit's number input shows for `value`, where it is the number's plain decimal form;
 * null for any other value (not finite, written with an exponent, a fraction where none is
 * allowed), which the kit's input draws from the start.
 */
export function restingText(value: number, allowDecimal = true): string | null {
  if (!Number.isFinite(value) || value >= Number.MAX_SAFE_INTEGER) return null;
  const text = String(value);
  if (/e/i.test(text) || (!allowDecimal && !Number.isInteger(value))) return null;
  return text;
}

/** The field takes no typing at rest: it comes alive as it takes focus, before any key reaches it. */
const ignoreTyping = () => {};

function Chevron({ up }: { up: boolean }) {
  return (
    <svg viewBox="0 0 15 15" fill="none" xmlns="http://www.w3.org/2000/svg" style={CHEVRON_STYLE}>
      <path d={CHEVRON_PATH} transform={up ? UP_TURN : undefined} fill="currentColor" fillRule="evenodd" clipRule="evenodd" />
    </svg>
  );
}

export function RestingNumberInput({ label, value, min, max, step, allowDecimal, onChange }: RestingNumberInputProps) {
  const id = useId();
  const text = restingText(value, allowDecimal);
  // 'focus' when it came alive by taking focus: the kit's input then takes it over.
  const [live, setLive] = useState<false | 'pointer' | 'focus'>(text === null ? 'pointer' : false);
  const input = useRef<HTMLInputElement | null>(null);
  const cameByFocus = live === 'focus';
  useLayoutEffect(() => {
    if (!cameByFocus || !input.current) return;
    // As a field reached by the keyboard: focused with its text selected.
    input.current.focus();
    input.current.select();
  }, [cameByFocus]);

  if (live || text === null) {
    return <NumberInput ref={input} size="xs" label={label} value={value} min={min} max={max} step={step} allowDecimal={allowDecimal} onChange={onChange} />;
  }
  const wake = (how: 'pointer' | 'focus') => flushSync(() => setLive(how));
  return (
    <div className="m_e2f5cd4e m_46b77525 mantine-InputWrapper-root mantine-NumberInput-root" data-size="xs" onPointerEnter={() => wake('pointer')} onFocus={() => wake('focus')}>
      {label !== undefined && (
        <label className="m_8fdc1311 mantine-InputWrapper-label mantine-NumberInput-label" data-size="xs" htmlFor={id} id={`${id}-label`} style={LABEL_STYLE}>
          {label}
        </label>
      )}
      <div className="m_6c018570 mantine-Input-wrapper mantine-NumberInput-wrapper" data-variant="default" data-size="xs" data-with-right-section="true" style={WRAPPER_STYLE}>
        <input inputMode="decimal" className="m_8fb7ebe7 mantine-Input-input mantine-NumberInput-input" data-variant="default" aria-invalid="false" id={id} type="text" value={text} onChange={ignoreTyping} />
        <div data-position="right" className="m_82577fc2 mantine-Input-section mantine-NumberInput-section">
          <div className="m_95e17d22 mantine-NumberInput-controls" style={CONTROLS_STYLE}>
            <button className={CONTROL_CLASS} data-direction="up" type="button" tabIndex={-1} aria-hidden="true" disabled={max !== undefined && value >= max}>
              <Chevron up />
            </button>
            <button className={CONTROL_CLASS} data-direction="down" type="button" tabIndex={-1} aria-hidden="true" disabled={min !== undefined && value <= min}>
              <Chevron up={false} />
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
