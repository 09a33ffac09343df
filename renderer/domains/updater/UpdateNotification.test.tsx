// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithKit } from '../processing/taskForm/renderWithKit';
import { CHECK_INTERVAL_MS, FIRST_CHECK_DELAY_MS } from './useAutoUpdater';
import type { AppUpdater, AvailableUpdate, UpdateDownloadEvent } from './appUpdater';
import { UpdateNotification } from './UpdateNotification';

type Install = (onEvent: (event: UpdateDownloadEvent) => void) => Promise<void>;

/** An updater whose offers and installs the test decides call by call. */
function scriptedUpdater() {
  const offers: Array<AvailableUpdate | null | Error> = [];
  const check = vi.fn(async () => {
    const next = offers.length > 1 ? offers.shift()! : offers[0] ?? null;
    if (next instanceof Error) throw next;
    return next;
  });
  const relaunch = vi.fn(async () => undefined);
  const updater: AppUpdater = { check, relaunch };
  const offer = (version: string, install: Install = async () => undefined): AvailableUpdate => ({ version, downloadAndInstall: install });
  return { updater, offers, check, relaunch, offer };
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('update notification', () => {
  it('checks first at 30 s and then one hour after the mount, not after the first check', async () => {
    const s = scriptedUpdater();
    s.offers.push(null);
    renderWithKit(<UpdateNotification updater={s.updater} />);
    await advance(FIRST_CHECK_DELAY_MS - 1);
    expect(s.check).not.toHaveBeenCalled();
    await advance(1);
    expect(s.check).toHaveBeenCalledTimes(1);
    await advance(CHECK_INTERVAL_MS - FIRST_CHECK_DELAY_MS - 1);
    expect(s.check).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(s.check).toHaveBeenCalledTimes(2);
  });

  it('shows 0 % for a download without a length until it finishes, then installs and asks for the restart', async () => {
    const s = scriptedUpdater();
    let emit: (event: UpdateDownloadEvent) => void = () => undefined;
    let finish: () => void = () => undefined;
    s.offers.push(
      s.offer('0.8.0', (onEvent) => {
        emit = onEvent;
        return new Promise<void>((resolve) => (finish = resolve));
      }),
    );
    renderWithKit(<UpdateNotification updater={s.updater} />);
    await advance(FIRST_CHECK_DELAY_MS);
    expect(screen.getByText('Version 0.8.0 is ready to install')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Install Now' }));
    await advance(0);
    expect(screen.getByRole('button', { name: /Installing/ })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Dismiss' })).toBeDisabled();
    act(() => emit({ event: 'Started', contentLength: null }));
    act(() => emit({ event: 'Progress', chunkLength: 500 }));
    expect(screen.getByTestId('update-progress')).toHaveTextContent('0%');
    act(() => emit({ event: 'Finished' }));
    expect(screen.getByTestId('update-progress')).toHaveTextContent('100%');
    await act(async () => finish());
    expect(s.relaunch).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('update-notification')).toBeNull();
  });

  it('counts progress against the announced length', async () => {
    const s = scriptedUpdater();
    s.offers.push(
      s.offer('0.8.0', (onEvent) => {
        onEvent({ event: 'Started', contentLength: 1000 });
        onEvent({ event: 'Progress', chunkLength: 333 });
        return new Promise<void>(() => undefined);
      }),
    );
    renderWithKit(<UpdateNotification updater={s.updater} />);
    await advance(FIRST_CHECK_DELAY_MS);
    fireEvent.click(screen.getByRole('button', { name: 'Install Now' }));
    await advance(0);
    expect(screen.getByTestId('update-progress')).toHaveTextContent('33%');
  });

  it('disappears with its buttons released when the update was withdrawn before the install', async () => {
    const s = scriptedUpdater();
    s.offers.push(s.offer('0.8.0'), null);
    renderWithKit(<UpdateNotification updater={s.updater} />);
    await advance(FIRST_CHECK_DELAY_MS);
    fireEvent.click(screen.getByRole('button', { name: 'Install Now' }));
    await advance(0);
    expect(screen.queryByTestId('update-notification')).toBeNull();
    expect(s.relaunch).not.toHaveBeenCalled();
  });

  it('stays offered with Install Now enabled after a failed install', async () => {
    const s = scriptedUpdater();
    s.offers.push(s.offer('0.8.0', async () => Promise.reject('Update signature does not match the package')));
    renderWithKit(<UpdateNotification updater={s.updater} />);
    await advance(FIRST_CHECK_DELAY_MS);
    fireEvent.click(screen.getByRole('button', { name: 'Install Now' }));
    await advance(0);
    expect(screen.getByRole('button', { name: 'Install Now' })).toBeEnabled();
    expect(screen.queryByTestId('update-progress')).toBeNull();
    expect(s.relaunch).not.toHaveBeenCalled();
  });

  it('stays hidden after a dismissal even when the hourly check finds the update again', async () => {
    const s = scriptedUpdater();
    s.offers.push(s.offer('0.8.0'));
    renderWithKit(<UpdateNotification updater={s.updater} />);
    await advance(FIRST_CHECK_DELAY_MS);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    await advance(CHECK_INTERVAL_MS);
    expect(s.check).toHaveBeenCalledTimes(2);
    expect(screen.queryByTestId('update-notification')).toBeNull();
  });

  it('keeps an offered update when a later check fails', async () => {
    const s = scriptedUpdater();
    s.offers.push(s.offer('0.8.0'), new Error('network down'));
    renderWithKit(<UpdateNotification updater={s.updater} />);
    await advance(FIRST_CHECK_DELAY_MS);
    await advance(CHECK_INTERVAL_MS);
    expect(screen.getByText('Version 0.8.0 is ready to install')).toBeInTheDocument();
  });
});
