import { Button, Group, Stack, Text } from '@mantine/core';

export interface CloudGpuType {
  value: 'l40s' | 'a100_40' | 'a100_80' | 'h100';
  label: string;
  description: string;
}

export const CLOUD_GPU_TYPES: readonly CloudGpuType[] = [
  { value: 'l40s', label: 'L40S', description: 'Great for most tasks' },
  { value: 'a100_40', label: 'A100 40GB', description: 'Faster, more VRAM' },
  { value: 'a100_80', label: 'A100 80GB', description: 'Large models, high res' },
  { value: 'h100', label: 'H100', description: 'Maximum performance' },
];

export function cloudGpuLabel(value: string): string {
  return CLOUD_GPU_TYPES.find((type) => type.value === value)?.label ?? value;
}

/** One button per cloud GPU type and the chosen type's description. */
export function CloudGpuPicker({ label, value, onChange }: { label: string; value: string; onChange: (value: string) => void }) {
  const chosen = CLOUD_GPU_TYPES.find((type) => type.value === value);
  return (
    <Stack gap={4}>
      <Text size="sm" fw={500}>
        {label}
      </Text>
      <Group gap="xs">
        {CLOUD_GPU_TYPES.map((type) => (
          <Button key={type.value} size="xs" variant={type.value === value ? 'filled' : 'default'} onClick={() => onChange(type.value)}>
            {type.label}
          </Button>
        ))}
      </Group>
      {chosen && (
        <Text size="xs" c="dimmed">
          {chosen.description}
        </Text>
      )}
    </Stack>
  );
}
