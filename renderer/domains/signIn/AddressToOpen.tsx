import { ActionIcon, Group, Stack, Text, TextInput, Tooltip } from '@mantine/core';
import { IconCheck, IconCopy } from '@tabler/icons-react';
import { useEffect, useRef, useState } from 'react';
import type { SignInAddress } from '../../bridge/events';

type CopyState = { done: true } | { done: false; cause: string } | null;

/** Puts the text on the clipboard; where the clipboard interface refuses, copies the selected field. */
async function copyText(text: string, field: HTMLInputElement | null): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch (error) {
    field?.select();
    if (field && document.execCommand('copy')) return;
    throw error;
  }
}

/** The sign-in address the back end could not open in a browser, for the user to open by hand. */
export function AddressToOpen({ address }: { address: SignInAddress }) {
  const field = useRef<HTMLInputElement>(null);
  const [copy, setCopy] = useState<CopyState>(null);
  useEffect(() => {
    if (!copy?.done) return undefined;
    const timer = setTimeout(() => setCopy(null), 4000);
    return () => clearTimeout(timer);
  }, [copy]);
  const onCopy = () => {
    copyText(address.url, field.current).then(
      () => setCopy({ done: true }),
      (error: unknown) => setCopy({ done: false, cause: error instanceof Error ? error.message : String(error) }),
    );
  };
  return (
    <Stack gap={6} data-testid="auth-gate-address">
      <Text size="sm">
        Could not open a browser ({address.cause}). Open this address in your browser to sign in:
      </Text>
      <Group gap="xs" wrap="nowrap">
        <TextInput
          ref={field}
          aria-label="Sign-in address"
          readOnly
          value={address.url}
          style={{ flex: 1 }}
          onFocus={(event) => event.currentTarget.select()}
        />
        <Tooltip label={copy?.done ? 'Copied' : 'Copy'}>
          <ActionIcon variant="default" size="lg" aria-label="Copy sign-in address" onClick={onCopy}>
            {copy?.done ? <IconCheck size={16} /> : <IconCopy size={16} />}
          </ActionIcon>
        </Tooltip>
      </Group>
      {copy && (
        <Text size="xs" c={copy.done ? 'green' : 'red'} role="status" data-testid="auth-gate-copied">
          {copy.done ? 'Copied the sign-in address to the clipboard.' : `Could not copy (${copy.cause}): select the address and copy it by hand.`}
        </Text>
      )}
    </Stack>
  );
}
