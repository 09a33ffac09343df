// @vitest-environment jsdom
import { MantineProvider, NumberInput } from '@mantine/core';
import { fireEvent, render, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { kitMarkup } from '../../../test/kitMarkup';
import { RestingNumberInput, restingText, type RestingNumberInputProps } from './RestingNumberInput';

/** The field as a node draws it: its value follows what it writes. */
function Host({ onChange, ...props }: RestingNumberInputProps) {
  const [value, setValue] = useState(props.value);
  return (
    <RestingNumberInput
      {...props}
      value={value}
      onChange={(next) => {
        onChange(next);
        if (typeof next === 'number') setValue(next);
      }}
    />
  );
}

function draw(props: Omit<RestingNumberInputProps, 'onChange'>) {
  const onChange = vi.fn();
  const view = render(
    <MantineProvider>
      <Host {...props} onChange={onChange} />
    </MantineProvider>,
  );
  return { onChange, view, input: () => view.container.querySelector('input') as HTMLInputElement };
}

/** The field's markup, its generated id replaced by one name. */
function markup(container: HTMLElement): string {
  return kitMarkup(container.querySelector('.mantine-NumberInput-root')!, [container.querySelector('input')!.id]);
}

/**
 * The kit's field with its up chevron turned inside the drawing rather than by the drawing's box,
 * as the resting field draws it: the same picture, painted with the card (see RestingNumberInput).
 */
function upTurnedInside(container: HTMLElement): HTMLElement {
  const up = container.querySelector<SVGSVGElement>('[data-direction="up"] svg')!;
  expect(up.style.transform).toBe('rotate(180deg)');
  up.style.removeProperty('transform');
  up.querySelector('path')!.setAttribute('transform', 'rotate(180 7.5 7.5)');
  return container;
}

describe('resting number field', () => {
  it.each<[string, Omit<RestingNumberInputProps, 'onChange'>]>([
    ['labelled, within its range', { label: 'Strength', value: 48, min: 0, max: 100, step: 1 }],
    ['at its minimum', { label: 'Thinning', value: 0, min: 0, max: 10 }],
    ['at its maximum', { label: 'Levels', value: 10, min: 1, max: 10 }],
    ['with a fraction, unbounded', { label: 'Gain', value: 0.25, step: 0.05 }],
    ['without a label, whole numbers only', { value: 1080, min: 64, step: 1, allowDecimal: false }],
  ])('draws the same markup as the kit number input (%s)', (_name, props) => {
    const resting = draw(props).view;
    const kit = render(
      <MantineProvider>
        <NumberInput size="xs" {...props} onChange={() => {}} />
      </MantineProvider>,
    );
    expect(markup(resting.container)).toBe(markup(upTurnedInside(kit.container)));
    // The label still names the field.
    if (props.label) expect(within(resting.container).getByLabelText(props.label)).toBe(resting.container.querySelector('input'));
  });

  it('shows plain decimal numbers at rest and leaves any other value to the kit input', () => {
    expect([restingText(48), restingText(0.25), restingText(-3), restingText(1080, false)]).toEqual(['48', '0.25', '-3', '1080']);
    expect([restingText(NaN), restingText(Infinity), restingText(1e-7), restingText(1e21), restingText(1.5, false)]).toEqual([null, null, null, null, null]);
  });

  it('becomes the kit input when the pointer reaches it: typing and stepping write numbers, leaving clamps', () => {
    const { onChange, view, input } = draw({ label: 'Strength', value: 48, min: 0, max: 100, step: 1 });
    const resting = input();
    fireEvent.pointerOver(view.container.querySelector('.mantine-NumberInput-root')!);
    expect(input()).not.toBe(resting);
    fireEvent.change(input(), { target: { value: '63' } });
    expect(onChange).toHaveBeenLastCalledWith(63);
    fireEvent.keyDown(input(), { key: 'ArrowUp' });
    expect(onChange).toHaveBeenLastCalledWith(64);
    fireEvent.change(input(), { target: { value: '250' } });
    fireEvent.blur(input());
    expect(onChange).toHaveBeenLastCalledWith(100);
  });

  it('hands focus to the kit input with its text selected when reached by the keyboard', () => {
    const { onChange, input } = draw({ label: 'Levels', value: 5, min: 1, max: 10 });
    const resting = input();
    resting.focus();
    const live = input();
    expect(live).not.toBe(resting);
    expect(document.activeElement).toBe(live);
    expect([live.selectionStart, live.selectionEnd]).toEqual([0, 1]);
    fireEvent.keyDown(live, { key: 'ArrowDown' });
    expect(onChange).toHaveBeenLastCalledWith(4);
  });
});
