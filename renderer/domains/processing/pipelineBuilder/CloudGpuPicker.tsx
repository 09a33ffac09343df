import { Text } from '@mantine/core';
import { ChoiceButtons } from '../controls/ChoiceButtons';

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
    <ChoiceButtons
      label={label}
      options={CLOUD_GPU_TYPES.map((type) => type.value)}
      value={value as CloudGpuType['value']}
      text={cloudGpuLabel}
      onChange={onChange}
      footer={
        chosen && (
          <Text size="xs" c="dimmed">
            {chosen.description}
          </Text>
        )
      }
    />
  );
}
