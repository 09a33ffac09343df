import { Menu, Text, UnstyledButton } from '@mantine/core';
import { IconCheck, IconChevronDown, IconFolderOpen, IconFolderPlus } from '@tabler/icons-react';
import { projectNameOf } from '../../services/projects/recentProjects';

export const SWITCHER_RECENT_LIMIT = 5;

export function ProjectSwitcher({
  projectPath,
  recent,
  onChoose,
  onOpen,
  onCreate,
}: {
  projectPath: string;
  recent: string[];
  onChoose: (path: string) => void;
  onOpen: () => void;
  onCreate: () => void;
}) {
  const shown = recent.slice(0, SWITCHER_RECENT_LIMIT);
  return (
    // A label may shrink below its text's width, so that a long path is cut short and the check mark stays inside the menu.
    <Menu position="bottom-start" width={280} withinPortal styles={{ itemLabel: { minWidth: 0 } }}>
      <Menu.Target>
        <UnstyledButton className="tavro-project-trigger" data-app-region="no-drag" aria-label="Switch project">
          <Text size="sm" fw={500} truncate maw={260}>
            {projectNameOf(projectPath)}
          </Text>
          <IconChevronDown size={14} stroke={1.8} />
        </UnstyledButton>
      </Menu.Target>
      <Menu.Dropdown data-app-region="no-drag">
        {shown.length > 0 && (
          <>
            <Menu.Label className="tavro-menu-heading">Recent Projects</Menu.Label>
            {shown.map((path) => (
              <Menu.Item
                key={path}
                onClick={() => onChoose(path)}
                rightSection={path === projectPath ? <IconCheck size={14} /> : null}
                data-selected={path === projectPath || undefined}
                aria-current={path === projectPath ? 'true' : undefined}
              >
                <Text size="sm" truncate>
                  {projectNameOf(path)}
                </Text>
                <Text size="xs" c="dimmed" truncate>
                  {path}
                </Text>
              </Menu.Item>
            ))}
            <Menu.Divider />
          </>
        )}
        <Menu.Label className="tavro-menu-heading">Actions</Menu.Label>
        <Menu.Item leftSection={<IconFolderOpen size={16} />} onClick={onOpen}>
          Open Project
        </Menu.Item>
        <Menu.Item leftSection={<IconFolderPlus size={16} />} onClick={onCreate}>
          Create Project
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
