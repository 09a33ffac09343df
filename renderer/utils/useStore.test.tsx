// @vitest-environment jsdom
import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createStore } from './createStore';
import { useStore } from './useStore';

describe('useStore', () => {
  it('follows the selected part and re-renders only when that part changes', () => {
    const store = createStore({ count: 1, label: 'a' });
    let renders = 0;
    function Count() {
      renders += 1;
      return <span data-testid="count">{useStore(store, (state) => state.count)}</span>;
    }
    function Whole() {
      const { count, label } = useStore(store);
      return <span data-testid="whole">{`${label}${count}`}</span>;
    }
    render(
      <>
        <Count />
        <Whole />
      </>,
    );
    expect(screen.getByTestId('count').textContent).toBe('1');
    act(() => store.update({ label: 'b' }));
    expect(renders).toBe(1);
    expect(screen.getByTestId('whole').textContent).toBe('b1');
    act(() => store.update({ count: 2 }));
    expect(renders).toBe(2);
    expect(screen.getByTestId('count').textContent).toBe('2');
    expect(screen.getByTestId('whole').textContent).toBe('b2');
  });
});
