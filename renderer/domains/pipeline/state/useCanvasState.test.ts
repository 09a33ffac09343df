// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NODE_EDITOR_STORAGE_KEY } from '../nodeEditorState';
import { useCanvasState } from './useCanvasState';

const stored = () => JSON.parse(window.localStorage.getItem(NODE_EDITOR_STORAGE_KEY) ?? 'null');
let writes: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  window.localStorage.clear();
  vi.useFakeTimers();
  writes = vi.spyOn(Storage.prototype, 'setItem');
});

afterEach(() => {
  writes.mockRestore();
  vi.useRealTimers();
});

// Moves the first node `times` times, one change each.
function moveFirst(result: { current: ReturnType<typeof useCanvasState> }, times: number) {
  for (let i = 1; i <= times; i++) {
    act(() => result.current.setNodes((nodes) => nodes.map((node, index) => (index === 0 ? { ...node, position: { x: i, y: 0 } } : node))));
  }
}

describe('stored node editor canvas', () => {
  it('writes a burst of changes once, with the last of them', () => {
    const { result } = renderHook(() => useCanvasState());
    act(() => vi.runAllTimers());
    writes.mockClear();
    moveFirst(result, 20);
    expect(writes).not.toHaveBeenCalled();
    act(() => vi.runAllTimers());
    expect(writes).toHaveBeenCalledTimes(1);
    expect(stored().nodes[0].position).toEqual({ x: 20, y: 0 });
  });

  it.each([
    ['the page goes', () => window.dispatchEvent(new Event('pagehide'))],
    ['the canvas closes', (unmount: () => void) => unmount()],
  ])('writes a pending change when %s', (_name, leave) => {
    const { result, unmount } = renderHook(() => useCanvasState());
    moveFirst(result, 3);
    act(() => leave(unmount));
    expect(stored().nodes[0].position).toEqual({ x: 3, y: 0 });
  });

  it('a reset removes the stored canvas, a change pending before it included, until the next edit', () => {
    const { result } = renderHook(() => useCanvasState());
    act(() => vi.runAllTimers());
    moveFirst(result, 2);
    act(() => result.current.reset());
    act(() => vi.runAllTimers());
    expect(stored()).toBeNull();
    moveFirst(result, 1);
    act(() => vi.runAllTimers());
    expect(stored().nodes.map((node: { id: string }) => node.id)).toEqual(['input-1', 'output-1']);
  });
});

describe('stored node editor canvas, where the page offers idle callbacks', () => {
  let idle: Array<() => void>;
  beforeEach(() => {
    idle = [];
    vi.stubGlobal('requestIdleCallback', (run: () => void) => idle.push(run));
    vi.stubGlobal('cancelIdleCallback', (id: number) => {
      idle[id - 1] = () => {};
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('writes a due change only in an idle moment, and a pending one at once when the page goes', () => {
    const { result } = renderHook(() => useCanvasState());
    act(() => vi.runAllTimers());
    act(() => idle.splice(0).forEach((run) => run()));
    writes.mockClear();
    moveFirst(result, 2);
    act(() => vi.runAllTimers());
    expect(writes).not.toHaveBeenCalled();
    act(() => idle.splice(0).forEach((run) => run()));
    expect(stored().nodes[0].position).toEqual({ x: 2, y: 0 });

    writes.mockClear();
    moveFirst(result, 3);
    act(() => vi.runAllTimers());
    act(() => window.dispatchEvent(new Event('pagehide')));
    expect(stored().nodes[0].position).toEqual({ x: 3, y: 0 });
    act(() => idle.splice(0).forEach((run) => run()));
    expect(writes).toHaveBeenCalledTimes(1);
  });
});
