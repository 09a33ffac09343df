// @vitest-environment jsdom
import { MantineProvider, Slider } from '@mantine/core';
import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { kitMarkup } from '../../../test/kitMarkup';
import { RestingSlider, type RestingSliderProps } from './RestingSlider';

function draw(props: Omit<RestingSliderProps, 'onChange'>) {
  const onChange = vi.fn();
  const view = render(
    <MantineProvider>
      <RestingSlider {...props} onChange={onChange} />
    </MantineProvider>,
  );
  return { onChange, view, root: () => view.container.querySelector('.mantine-Slider-root')!, thumb: () => view.container.querySelector<HTMLElement>('[role="slider"]')! };
}

describe('resting slider', () => {
  it.each<[string, Omit<RestingSliderProps, 'onChange'>]>([
    ['half way', { value: 50, min: 0, max: 100, step: 1 }],
    ['at a fraction of an odd range', { value: 0.35, min: 0.1, max: 2.3, step: 0.05 }],
    ['at its minimum', { value: 0, min: 0, max: 100 }],
    ['beyond its maximum', { value: 140, min: 0, max: 100 }],
  ])('draws the same markup as the kit slider (%s)', (_name, props) => {
    const resting = draw(props).root();
    const kit = render(
      <MantineProvider>
        <Slider size="xs" {...props} onChange={() => {}} className="nodrag" />
      </MantineProvider>,
    ).container.querySelector('.mantine-Slider-root')!;
    expect(kitMarkup(resting)).toBe(kitMarkup(kit));
  });

  it('becomes the kit slider when the pointer reaches it, and its keys then step the value', () => {
    const { onChange, root, thumb } = draw({ value: 50, min: 0, max: 100, step: 5 });
    const resting = thumb();
    fireEvent.pointerOver(root());
    expect(thumb()).not.toBe(resting);
    fireEvent.keyDown(thumb(), { key: 'ArrowRight' });
    expect(onChange).toHaveBeenLastCalledWith(55);
  });

  it('hands focus to the kit slider when reached by the keyboard', () => {
    const { thumb } = draw({ value: 20, min: 0, max: 100 });
    const resting = thumb();
    resting.focus();
    expect(thumb()).not.toBe(resting);
    expect(document.activeElement).toBe(thumb());
  });
});
