import { Avatar, Button, Card, Group, Menu, ScrollArea, Stack, Text, ThemeIcon, Title, UnstyledButton } from '@mantine/core';
import { IconArrowRight, IconFileText, IconFolderOpen, IconLogout } from '@tabler/icons-react';
import type { RecentProjectEntry } from '../../bridge/projectCommands';
import type { StoredUser } from './welcomeFlow';
import { useState } from 'react';
import { SignOutConfirm } from '../../domains/signIn/SignOutConfirm';

function initials(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => word[0]!.toUpperCase())
    .join('');
}

function UserMenu({ user, onSignOut }: { user: StoredUser; onSignOut: () => void }) {
  const name = user.displayName || 'User';
  const [asking, setAsking] = useState(false);
  return (
    <>
      <Menu position="bottom-end" width={220} withinPortal>
        <Menu.Target>
          <UnstyledButton className="tavro-user-trigger" aria-label="Account">
            <Group gap="xs" wrap="nowrap">
              <Avatar radius="xl" size={30} color="brand">
                {initials(name)}
              </Avatar>
              <Stack gap={0} miw={0}>
                <Text size="sm" fw={500} truncate>
                  {name}
                </Text>
                {user.email && (
                  <Text size="xs" c="dimmed" truncate>
                    {user.email}
                  </Text>
                )}
              </Stack>
            </Group>
          </UnstyledButton>
        </Menu.Target>
        <Menu.Dropdown>
          <Menu.Item leftSection={<IconLogout size={16} />} onClick={() => setAsking(true)}>
            Sign Out
          </Menu.Item>
        </Menu.Dropdown>
      </Menu>
      <SignOutConfirm
        opened={asking}
        onCancel={() => setAsking(false)}
        onConfirm={() => {
          setAsking(false);
          onSignOut();
        }}
      />
    </>
  );
}

export function RecentProjectsPanel({
  entries,
  user,
  onOpen,
  onContinue,
  onSignOut,
}: {
  entries: RecentProjectEntry[] | null;
  user: StoredUser | null;
  onOpen: (path: string) => void;
  onContinue: () => void;
  onSignOut: () => void;
}) {
  return (
    <Stack className="tavro-recent-panel" gap="md" data-testid="recent-projects">
      <Group justify="space-between" wrap="nowrap">
        <Title order={3} className="tavro-recent-title">
          Recent projects
        </Title>
        {user ? (
          <UserMenu user={user} onSignOut={onSignOut} />
        ) : (
          <ThemeIcon variant="light" color="gray" size="lg" radius="md" aria-hidden="true">
            <IconFileText size={18} stroke={1.6} />
          </ThemeIcon>
        )}
      </Group>
      {entries !== null && entries.length === 0 && (
        <Card withBorder radius="lg" padding="xl" className="tavro-recent-empty">
          <Stack align="center" gap="md">
            <ThemeIcon variant="light" size={48} radius="xl">
              <IconFolderOpen size={24} stroke={1.5} />
            </ThemeIcon>
            <Text c="dimmed" ta="center" size="sm" maw={260}>
              Projects you open will appear here for quick access.
            </Text>
            <Button variant="light" rightSection={<IconArrowRight size={16} />} onClick={onContinue}>
              Continue without project
            </Button>
          </Stack>
        </Card>
      )}
      {entries !== null && entries.length > 0 && (
        <ScrollArea.Autosize mah="calc(100vh - 200px)" type="hover" offsetScrollbars>
          <Stack gap="sm">
            {entries.map((entry) => (
              <Card
                key={entry.path}
                component="button"
                type="button"
                withBorder
                radius="lg"
                padding="md"
                className="tavro-recent-card"
                onClick={() => onOpen(entry.path)}
                title={entry.path}
              >
                <Group justify="space-between" wrap="nowrap">
                  <Stack gap={2} miw={0}>
                    <Text fw={600} truncate>
                      {entry.name}
                    </Text>
                    <Text size="xs" c="dimmed" truncate>
                      {entry.display_path}
                    </Text>
                  </Stack>
                  <IconFolderOpen size={18} stroke={1.6} className="tavro-recent-card-icon" />
                </Group>
              </Card>
            ))}
          </Stack>
        </ScrollArea.Autosize>
      )}
    </Stack>
  );
}
