/** A labelled row of buttons that picks one of a few values (a factor, a scale, a cloud GPU). */

import { Button, Group, Stack, Text } from '@mantine/core';
import type { ReactNode } from 'react';

export interface ChoiceButtonsProps<T extends string | number> {
  label: string;
  options: readonly T[];
  value: T;
  text: (option: T) => string;
  onChange: (option: T) => void;
  /** Shown under the buttons. */
  footer?: ReactNode;
}

export function ChoiceButtons<T extends string | number>({ label, options, value, text, onChange, footer }: ChoiceButtonsProps<T>) {
  return (
    <Stack gap={4}>
      <Text size="sm" fw={500}>
        {label}
      </Text>
      <Group gap="xs">
        {options.map((option) => (
          <Button key={option} size="xs" variant={value === option ? 'filled' : 'default'} onClick={() => onChange(option)}>
            {text(option)}
          </Button>
        ))}
      </Group>
      {footer}
    </Stack>
  );
}
