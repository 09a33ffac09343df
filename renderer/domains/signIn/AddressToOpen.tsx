import { ActionIcon, CopyButton, Group, Stack, Text, TextInput, Tooltip } from '@mantine/core';
import { IconCheck, IconCopy } from '@tabler/icons-react';
import type { SignInAddress } from '../../bridge/events';

/** The sign-in address the back end could not open in a browser, for the user to open by hand. */
export function AddressToOpen({ address }: { address: SignInAddress }) {
  return (
    <Stack gap={6} data-testid="auth-gate-address">
      <Text size="sm">
        Could not open a browser ({address.cause}). Open this address in your browser to sign in:
      </Text>
      <Group gap="xs" wrap="nowrap">
        <TextInput aria-label="Sign-in address" readOnly value={address.url} style={{ flex: 1 }} onFocus={(event) => event.currentTarget.select()} />
        <CopyButton value={address.url}>
          {({ copied, copy }) => (
            <Tooltip label={copied ? 'Copied' : 'Copy'}>
              <ActionIcon variant="default" size="lg" aria-label="Copy sign-in address" onClick={copy}>
                {copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
              </ActionIcon>
            </Tooltip>
          )}
        </CopyButton>
      </Group>
    </Stack>
  );
}
