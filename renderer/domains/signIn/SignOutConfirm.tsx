import { Button, Group, Modal, Text } from '@mantine/core';

export const SIGN_OUT_QUESTION =
  'Signing out ends your session on this computer. Signing in again needs an internet connection and your browser; until then Tavro stays at the sign-in screen.';

/**
 * Asks before a sign-out: offline there is no way back past the sign-in screen. Either answer
 * closes the question; "Sign Out" then signs out.
 */
export function SignOutConfirm({ opened, onClose, onSignOut }: { opened: boolean; onClose: () => void; onSignOut: () => void }) {
  const confirm = () => {
    onClose();
    onSignOut();
  };
  return (
    <Modal opened={opened} onClose={onClose} title="Sign out?" centered>
      <Text size="sm">{SIGN_OUT_QUESTION}</Text>
      <Group justify="flex-end" mt="md">
        <Button variant="default" onClick={onClose}>
          Cancel
        </Button>
        <Button color="red" onClick={confirm}>
          Sign Out
        </Button>
      </Group>
    </Modal>
  );
}
