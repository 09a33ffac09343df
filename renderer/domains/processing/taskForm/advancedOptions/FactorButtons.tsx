/** A row of buttons that picks one factor (the interpolation multiplier or the upscaling scale). */

import { Button, Group, Stack, Text } from '@mantine/core';

export interface FactorButtonsProps<T extends string | number> {
  label: string;
  options: readonly T[];
  value: T;
  text: (option: T) => string;
  onChange: (option: T) => void;
}

export function FactorButtons<T extends string | number>({ label, options, value, text, onChange }: FactorButtonsProps<T>) {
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
    </Stack>
  );
}
