// @vitest-environment jsdom
import { MantineProvider, SegmentedControl } from '@mantine/core';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { usePageIdle } from '../hooks/usePageIdle';
import { kitStaticMarkup } from '../test/kitMarkup';
import { IdleSegmentedControl } from './IdleSegmentedControl';

const DATA = [
  { value: 'all', label: 'All' },
  { value: 'effect', label: 'Effects' },
  { value: 'engine', label: 'Engines' },
];

// The radio group's name and the ids that tie labels to inputs are generated; everything else is compared.
const markup = (element: React.ReactElement) =>
  kitStaticMarkup(element).replace(/(name|id|for)="[^"]*?(-(all|effect|engine))?"/g, '$1="X$2"');

function Kinds({ onChange, ready = true }: { onChange?: (value: string) => void; ready?: boolean }) {
  const [value, setValue] = useState('all');
  const idle = usePageIdle(ready);
  return (
    <IdleSegmentedControl
      idle={idle}
      value={value}
      onChange={(next) => {
        setValue(next);
        onChange?.(next);
      }}
      data={DATA}
      aria-label="Kind"
    />
  );
}

describe('segmented control drawn first without its indicator', () => {
  it("draws the kit's own markup, active item and label included", () => {
    expect(markup(<IdleSegmentedControl idle={false} value="effect" onChange={() => undefined} data={DATA} aria-label="Kind" />)).toBe(
      markup(<SegmentedControl value="effect" onChange={() => undefined} data={DATA} aria-label="Kind" />),
    );
  });

  it("answers a choice before the page is idle, then hands over to the kit's control with its indicator", async () => {
    const chosen: string[] = [];
    const { container } = render(
      <MantineProvider>
        <Kinds onChange={(value) => chosen.push(value)} />
      </MantineProvider>,
    );
    expect(container.querySelector(`.${SegmentedControl.classes.indicator}`)).toBeNull();
    fireEvent.click(screen.getByLabelText('Engines'));
    expect(chosen).toEqual(['engine']);
    expect(screen.getByRole('radio', { name: 'Engines' })).toBeChecked();

    await waitFor(() => expect(container.querySelector(`.${SegmentedControl.classes.indicator}`)).not.toBeNull());
    expect(screen.getByRole('radiogroup', { name: 'Kind' })).toBeInTheDocument();
    expect(screen.getByRole('radio', { name: 'Engines' })).toBeChecked();
    fireEvent.click(screen.getByLabelText('Effects'));
    expect(chosen).toEqual(['engine', 'effect']);
  });

  it('holds the hand-over back while the page is not ready, and makes it at the first idle moment after', async () => {
    const indicator = (container: HTMLElement) => container.querySelector(`.${SegmentedControl.classes.indicator}`);
    const held = (ready: boolean) => (
      <MantineProvider>
        <Kinds ready={ready} />
      </MantineProvider>
    );
    const { container, rerender } = render(held(false));
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(indicator(container)).toBeNull();
    rerender(held(true));
    expect(indicator(container)).toBeNull();
    await waitFor(() => expect(indicator(container)).not.toBeNull());
  });
});
