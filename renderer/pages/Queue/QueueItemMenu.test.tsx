// @vitest-environment jsdom
import { MantineProvider } from '@mantine/core';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { queueItem } from '../../test/queueItems';
import { tavroTheme } from '../../theme/theme';
import { QueueItemMenu } from './QueueItemMenu';

/** The menu of a pending item; the kit's test environment places its dropdown without a layout. */
function drawMenu(isFirst = false) {
  const actions = { onStartNow: vi.fn(), onResume: vi.fn(), onPause: vi.fn(), onStop: vi.fn(), onRemove: vi.fn(), onDuplicate: vi.fn(), onMoveToTop: vi.fn() };
  const item = queueItem({ id: 'a', type: 'upscaling', status: 'pending' });
  render(
    <MantineProvider theme={tavroTheme} env="test">
      <QueueItemMenu props={{ item, isFirst, ...actions }} marked={false} />
    </MantineProvider>,
  );
  return actions;
}

const button = () => screen.getByRole('button', { name: 'Item actions' });

describe('a queue card item menu', () => {
  it('is a plain button at rest; reached by the pointer it is the menu, whose items act on the item', async () => {
    const actions = drawMenu(true);
    const resting = button();
    expect(resting.hasAttribute('id')).toBe(false);
    fireEvent.pointerEnter(resting);
    expect(button()).not.toBe(resting);
    fireEvent.click(button());
    const top = await screen.findByRole('menuitem', { name: 'Move to Top' });
    expect(top.hasAttribute('disabled') || top.getAttribute('data-disabled') === 'true').toBe(true);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Remove' }));
    expect(actions.onRemove).toHaveBeenCalledWith('a');
  });

  it('taking focus, it hands the focus to the menu button, which opens its items', async () => {
    const actions = drawMenu();
    button().focus();
    await waitFor(() => expect(document.activeElement).toBe(button()));
    expect(button().getAttribute('aria-haspopup')).toBe('menu');
    fireEvent.click(button());
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Start Now' }));
    expect(actions.onStartNow).toHaveBeenCalledWith('a');
  });
});
