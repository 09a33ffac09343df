import { ActionIcon, Group, Tooltip } from '@mantine/core';
import { IconMinus, IconSquare, IconX } from '@tabler/icons-react';
import { shellWindow } from '../../services/shell';

const report = (what: string) => (error: unknown) => console.error(`Failed to ${what} window:`, error);

async function toggleMaximize(): Promise<void> {
  if (await shellWindow.isMaximized()) await shellWindow.unmaximize();
  else await shellWindow.maximize();
}

/** Minimise, maximise (or restore) and close. */
export function WindowButtons() {
  return (
    <Group gap={2} wrap="nowrap" data-app-region="no-drag">
      <Tooltip label="Minimize" openDelay={400}>
        <ActionIcon variant="subtle" color="gray" size="md" aria-label="Minimize" onClick={() => shellWindow.minimize().catch(report('minimize'))}>
          <IconMinus size={15} stroke={1.7} />
        </ActionIcon>
      </Tooltip>
      <Tooltip label="Maximize" openDelay={400}>
        <ActionIcon variant="subtle" color="gray" size="md" aria-label="Maximize" onClick={() => toggleMaximize().catch(report('maximize'))}>
          <IconSquare size={13} stroke={1.7} />
        </ActionIcon>
      </Tooltip>
      <Tooltip label="Close" openDelay={400}>
        <ActionIcon
          variant="subtle"
          color="gray"
          size="md"
          aria-label="Close"
          className="tavro-close-button"
          onClick={() => shellWindow.close().catch(report('close'))}
        >
          <IconX size={16} stroke={1.7} />
        </ActionIcon>
      </Tooltip>
    </Group>
  );
}
