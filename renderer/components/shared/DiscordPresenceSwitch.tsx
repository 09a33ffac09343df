import { Switch } from '@mantine/core';
import { useSyncExternalStore } from 'react';
import { getSettings, subscribeSettings, updateSettings } from '../../stores/settingsStore';

const enabled = () => getSettings().discordRpc;

/** Whether the Discord status shows what tavro is doing (the `discordRpc` setting). */
export function DiscordPresenceSwitch() {
  const checked = useSyncExternalStore(subscribeSettings, enabled, enabled);
  return (
    <Switch
      label="Show activity in Discord"
      checked={checked}
      onChange={(event) => updateSettings({ discordRpc: event.currentTarget.checked })}
      data-testid="discord-presence-switch"
    />
  );
}
