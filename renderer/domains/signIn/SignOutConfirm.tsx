import { Button, Group, Modal, Text } from '@mantine/core';

export const SIGN_OUT_QUESTION =
  'Signing out ends your session on this computer. Signing in again needs an internet connection and your browser; until then Tavro stays at the sign-in screen.';

/** Asks before a sign-out: offline there is no way back past the sign-in screen. */
export function SignOutConfirm({ opened, onCancel, onConfirm }: { opened: boolean; onCancel: () => void; onConfirm: () => void }) {
  return (
    <Modal opened={opened} onClose={onCancel} title="Sign out?" centered>
      <Text size="sm">{SIGN_OUT_QUESTION}</Text>
      <Group justify="flex-end" mt="md">
        <Button variant="default" onClick={onCancel}>
          Cancel
        </Button>
        <Button color="red" onClick={onConfirm}>
          Sign Out
        </Button>
      </Group>
    </Modal>
  );
}
