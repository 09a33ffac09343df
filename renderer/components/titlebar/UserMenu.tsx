import { Avatar, Menu, Text, UnstyledButton } from '@mantine/core';
import { IconLogout } from '@tabler/icons-react';
import { useState } from 'react';
import { SignOutConfirm } from '../../domains/signIn/SignOutConfirm';
import { logout } from '../../domains/signIn/authSession';
import { authState, getAvatarDisplayUrl } from '../../domains/signIn';
import { useStore } from '../../utils/useStore';

/** The signed-in user's name, e-mail and avatar, with the sign-out entry. */
export function UserMenu() {
  const user = useStore(authState, (state) => state.currentUser);
  const [asking, setAsking] = useState(false);
  if (!user) return null;
  const name = user.displayName || 'User';
  return (
    <>
      <Menu position="bottom-end" withinPortal>
        <Menu.Target>
          <UnstyledButton aria-label="Account" data-testid="user-menu">
            <Avatar src={getAvatarDisplayUrl(user)} alt={name} size={24} radius="xl">
              {name.slice(0, 1).toUpperCase()}
            </Avatar>
          </UnstyledButton>
        </Menu.Target>
        <Menu.Dropdown>
          <Menu.Label>
            <Text size="sm" fw={600}>
              {name}
            </Text>
            {user.email && (
              <Text size="xs" c="dimmed">
                {user.email}
              </Text>
            )}
          </Menu.Label>
          <Menu.Item leftSection={<IconLogout size={14} />} onClick={() => setAsking(true)}>
            Sign Out
          </Menu.Item>
        </Menu.Dropdown>
      </Menu>
      <SignOutConfirm
        opened={asking}
        onCancel={() => setAsking(false)}
        onConfirm={() => {
          setAsking(false);
          void logout();
        }}
      />
    </>
  );
}
