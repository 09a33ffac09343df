import { Group, Slider, Stack, Text } from '@mantine/core';

interface LabelledSliderProps {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  onChange: (value: number) => void;
}

/** A slider with its label on the left and its value on the right. */
export function LabelledSlider({ label, min, max, step, value, onChange }: LabelledSliderProps) {
  return (
    <Stack gap={2}>
      <Group justify="space-between">
        <Text size="sm">{label}</Text>
        <Text size="sm" c="dimmed">
          {value}
        </Text>
      </Group>
      <Slider thumbLabel={label} min={min} max={max} step={step} value={value} onChange={onChange} />
    </Stack>
  );
}
