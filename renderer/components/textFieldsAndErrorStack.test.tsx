// @vitest-environment jsdom
import { fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { KitProviders } from '../app/providers/KitProviders';
import { ErrorBoundary } from './ErrorBoundary';

// The forms read a text field's value from its onChange and keep some values out (a number
// field refuses letters); the page search finds fields by the value they show.

function Field({ onValue, accept = () => true, controlled = true }: { onValue: (value: string) => void; accept?: (value: string) => boolean; controlled?: boolean }) {
  const [value, setValue] = useState('start');
  const onChange = (event: { currentTarget: HTMLInputElement }) => {
    onValue(event.currentTarget.value);
    if (accept(event.currentTarget.value)) setValue(event.currentTarget.value);
  };
  return controlled ? <input aria-label="field" value={value} onChange={onChange} /> : <input aria-label="field" defaultValue="start" onChange={onChange} />;
}

describe('text field onChange', () => {
  it.each([
    ['controlled', true],
    ['uncontrolled', false],
  ])('a %s field answers typing once, and a change event only for a value not yet reported', async (_name, controlled) => {
    const onValue = vi.fn();
    render(<Field onValue={onValue} controlled={controlled} />);
    const field = screen.getByLabelText('field');
    fireEvent.input(field, { target: { value: 'typed' } });
    // The change that closes the typing reports nothing new.
    fireEvent.change(field);
    expect(onValue.mock.calls).toEqual([['typed']]);
    fireEvent.change(field, { target: { value: 'set' } });
    fireEvent.change(field, { target: { value: 'set' } });
    expect(onValue.mock.calls).toEqual([['typed'], ['set']]);
  });

  it.each([
    ['input', fireEvent.input],
    ['change', fireEvent.change],
  ])('a controlled field draws back a value its handler refused (%s event), and answers it again', async (_name, fire) => {
    const onValue = vi.fn();
    render(<Field onValue={onValue} accept={(value) => value !== 'refused'} />);
    const field = screen.getByLabelText('field');
    fire(field, { target: { value: 'kept' } });
    fire(field, { target: { value: 'refused' } });
    await Promise.resolve();
    expect(field).toHaveValue('kept');
    fire(field, { target: { value: 'refused' } });
    expect(onValue.mock.calls).toEqual([['kept'], ['refused'], ['refused']]);
  });

  it.each([
    ['input', (label: string) => <input aria-label={label} value="drawn" onChange={() => undefined} />],
    ['textarea', (label: string) => <textarea aria-label={label} value="drawn" onChange={() => undefined} />],
  ])('a controlled %s carries its value as its attribute, also after typing', (_name, draw) => {
    function Typed() {
      const [value, setValue] = useState('first');
      return <input aria-label="typed" value={value} onChange={(event) => setValue(event.currentTarget.value)} />;
    }
    render(
      <>
        {draw('fixed')}
        <Typed />
      </>,
    );
    expect(screen.getByLabelText('fixed')).toHaveProperty('defaultValue', 'drawn');
    fireEvent.input(screen.getByLabelText('typed'), { target: { value: 'second' } });
    expect(document.querySelector('[value="second"]')).toBe(screen.getByLabelText('typed'));
  });

  it('leaves checkboxes to their change event alone', () => {
    const onChange = vi.fn();
    render(<input type="checkbox" aria-label="box" onChange={onChange} />);
    fireEvent.click(screen.getByLabelText('box'));
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

describe('error screen', () => {
  it('logs the stack of components from the one that failed up to the boundary', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Broken(): ReactNode {
      throw new Error('broke');
    }
    function Panel() {
      return (
        <div>
          <Broken />
        </div>
      );
    }
    render(
      <KitProviders>
        <ErrorBoundary>
          <Panel />
        </ErrorBoundary>
      </KitProviders>,
    );
    expect(screen.getByTestId('error-message')).toHaveTextContent('broke');
    const call = logged.mock.calls.find(([first]) => first === 'ErrorBoundary caught an error:');
    const names = [...String(call?.[2]).matchAll(/^\s+(?:in|at) (\w+)/gm)].map((match) => match[1]);
    expect(names.slice(0, 4)).toEqual(['Broken', 'div', 'Panel', 'ErrorBoundary']);
  });
});
