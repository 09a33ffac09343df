// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderWithKit } from '../../domains/processing/taskForm/renderWithKit';
import { DEFAULT_SETTINGS, getSettings, updateSettings } from '../../domains/settings/settingsStore';
import { DiscordPresenceSwitch } from './DiscordPresenceSwitch';

afterEach(() => updateSettings({ ...DEFAULT_SETTINGS }));

describe('discord presence switch', () => {
  it('shows the setting and switches it both ways', () => {
    renderWithKit(<DiscordPresenceSwitch />);
    const box = screen.getByRole('switch', { name: 'Show activity in Discord' });
    expect(box).toBeChecked();
    fireEvent.click(box);
    expect(getSettings().discordRpc).toBe(false);
    expect(box).not.toBeChecked();
    act(() => updateSettings({ discordRpc: true }));
    expect(screen.getByRole('switch', { name: 'Show activity in Discord' })).toBeChecked();
  });
});
