import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type ToastModule = typeof import('./toast');
let toast: ToastModule;

beforeEach(async () => {
  vi.resetModules();
  vi.useFakeTimers();
  toast = await import('./toast');
});

afterEach(() => vi.useRealTimers());

describe('toast list', () => {
  it('two toasts raised in the same millisecond get different ids', () => {
    vi.setSystemTime(1_000);
    const first = toast.showToast('success', 'a');
    const second = toast.showToast('danger', 'b');
    expect(first).not.toBe(second);
    expect(toast.toastState.get().toasts.map((t) => t.message)).toEqual(['a', 'b']);
  });

  it('a toast goes after six seconds; one removed earlier stays gone', () => {
    const listener = vi.fn();
    toast.toastState.subscribe(listener);
    const early = toast.showToast('success', 'early');
    toast.showToast('success', 'late');
    toast.removeToast(early);
    vi.advanceTimersByTime(5_999);
    expect(toast.toastState.get().toasts.map((t) => t.message)).toEqual(['late']);
    listener.mockClear();
    vi.advanceTimersByTime(1);
    expect(toast.toastState.get().toasts).toEqual([]);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('the stopping toast stays until removed by its id', () => {
    const id = toast.showStoppingToast();
    expect(id).toMatch(/^stopping-\d+-\d+$/);
    vi.advanceTimersByTime(60_000);
    expect(toast.toastState.get().toasts).toHaveLength(1);
    expect(toast.toastState.get().toasts[0]).toMatchObject({ variant: 'success', persistent: true });
    toast.removeToast('unknown');
    expect(toast.toastState.get().toasts).toHaveLength(1);
    toast.removeToast(id);
    expect(toast.toastState.get().toasts).toEqual([]);
  });
});
