import { Switch } from '@mantine/core';
import { settingsState, updateSettings } from '../../domains/settings/settingsStore';
import { useStore } from '../../utils/useStore';

/** Whether the Discord status shows what tavro is doing (the `discordRpc` setting). */
export function DiscordPresenceSwitch() {
  const checked = useStore(settingsState, (settings) => settings.discordRpc);
  return (
    <Switch
      label="Show activity in Discord"
      checked={checked}
      onChange={(event) => updateSettings({ discordRpc: event.currentTarget.checked })}
      data-testid="discord-presence-switch"
    />
  );
}
