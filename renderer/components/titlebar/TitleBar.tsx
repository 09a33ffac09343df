import { Button, Group, Image, Kbd, Modal, Stack, Text, UnstyledButton } from '@mantine/core';
import { spotlight } from '@mantine/spotlight';
import { IconSearch } from '@tabler/icons-react';
import { memo, useEffect, useRef, useState, type MouseEvent } from 'react';
import logoUrl from '../../assets/logo.png';
import { isMacPlatform } from '../../utils/platform';
import { isDesktopShell } from '../../frontendCommandBridge';
import { useBackendStatus } from '../../hooks/useBackendStatus';
import { createProject, openProject } from '../../bridge/projectCommands';
import { projectDataManager } from '../../domains/projects/projectDataManager';
import { shellWindow } from '../../services/shell';
import { showToast } from '../../services/toast';
import type { TabType } from '../../stores/tabs';
import { BackendStatusBadge } from '../BackendStatusBadge';
import { isNoDragTarget, tabForShortcut } from '../frame/tabShortcuts';
import { CommandPalette } from './CommandPalette';
import { ProjectSwitcher } from './ProjectSwitcher';
import { switchToProject } from './projectSwitch';
import { UserMenu } from './UserMenu';
import { WindowButtons } from './WindowButtons';

export interface TitleBarProps {
  projectPath: string;
  currentTab?: string;
  onTabChange?: (tab: TabType) => void;
}

/** Asks before a project switch stops a running job. */
function useStopConfirmation() {
  const [open, setOpen] = useState(false);
  const resolver = useRef<((answer: boolean) => void) | null>(null);
  const ask = () =>
    new Promise<boolean>((resolve) => {
      resolver.current = resolve;
      setOpen(true);
    });
  const answer = (value: boolean) => {
    setOpen(false);
    resolver.current?.(value);
    resolver.current = null;
  };
  const dialog = (
    <Modal opened={open} onClose={() => answer(false)} title="A job is running" centered>
      <Stack>
        <Text size="sm">Switching project stops the running job first. Its partial output is kept.</Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={() => answer(false)}>
            Cancel
          </Button>
          <Button color="red" onClick={() => answer(true)}>
            Stop job and switch
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
  return { ask, dialog };
}

/** The window's own title bar: drag region, project switcher, command palette and window buttons. */
export const TitleBar = memo(function TitleBar({ projectPath, currentTab, onTabChange }: TitleBarProps) {
  const mac = isMacPlatform();
  const backendStatus = useBackendStatus();
  const [recent, setRecent] = useState<string[]>(() => projectDataManager.getRecentProjects());
  const confirmation = useStopConfirmation();

  useEffect(() => {
    setRecent(projectDataManager.getRecentProjects());
  }, [projectPath]);

  // Tab shortcuts on the whole window, also while a text field has the focus.
  useEffect(() => {
    if (!onTabChange) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const tab = tabForShortcut(event);
      if (!tab) return;
      event.preventDefault();
      onTabChange(tab);
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [onTabChange]);

  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (!isDesktopShell || event.button !== 0) return;
    if (isNoDragTarget(event.target as Element)) return;
    shellWindow.startDragging().catch(() => undefined);
  };

  const switchTo = (path: string) =>
    void switchToProject(projectPath, path, { confirmStop: confirmation.ask });

  const choose = async (command: () => Promise<string | null>, what: 'open' | 'create') => {
    try {
      const path = await command();
      if (path) switchTo(path);
    } catch (error) {
      console.error(`Failed to ${what} project:`, error);
      showToast('danger', `Failed to ${what} project`);
    }
  };

  return (
    <header className="tavro-titlebar" data-mac={mac} onMouseDown={onMouseDown} data-testid="title-bar">
      <Group gap="sm" wrap="nowrap" className="tavro-titlebar-left">
        {!mac && <Image src={logoUrl} h={24} w="auto" alt="tavro" className="tavro-titlebar-logo" draggable={false} />}
        {projectPath ? (
          <ProjectSwitcher
            projectPath={projectPath}
            recent={recent}
            onChoose={switchTo}
            onOpen={() => void choose(openProject, 'open')}
            onCreate={() => void choose(createProject, 'create')}
          />
        ) : (
          <Text size="sm" c="dimmed" className="tavro-titlebar-name">
            tavro
          </Text>
        )}
      </Group>

      <Group justify="center" className="tavro-titlebar-center">
        <UnstyledButton className="tavro-search-chip" data-app-region="no-drag" onClick={() => spotlight.open()} aria-label="Search">
          <IconSearch size={14} stroke={1.8} />
          <Text size="xs">Search</Text>
          <span className="tavro-kbd-pair">
            <Kbd size="xs">{mac ? '⌘' : 'Ctrl'}</Kbd>
            <Kbd size="xs">K</Kbd>
          </span>
        </UnstyledButton>
      </Group>

      <Group gap="xs" wrap="nowrap" justify="flex-end" className="tavro-titlebar-right" data-app-region="no-drag">
        <BackendStatusBadge status={backendStatus} />
        <UserMenu />
        {!mac && <WindowButtons />}
      </Group>

      {onTabChange && <CommandPalette currentTab={currentTab} onTabChange={onTabChange} />}
      {confirmation.dialog}
    </header>
  );
});
