import { Button, Group, Stack, Text, TextInput } from '@mantine/core';
import { useEffect, useState } from 'react';
import { passResizeEncodeNote } from './passResizeEncode';
import { DEFAULT_PASS_RESIZE_EDGE, PASS_RESIZE_PRESETS, readLongestEdge } from './pipelineSteps';

/**
 * The pass-resize step's longest edge: presets, or any number of pixels from 64 up. `container` is
 * the container the step writes, when known.
 */
export function LongestEdgeEditor({
  value,
  container,
  onChange,
}: {
  value: number | undefined;
  container?: string;
  onChange: (edge: number) => void;
}) {
  const shown = typeof value === 'number' && Number.isFinite(value) ? value : DEFAULT_PASS_RESIZE_EDGE;
  const [draft, setDraft] = useState(String(shown));
  useEffect(() => setDraft(String(shown)), [shown]);
  return (
    <Stack gap="xs">
      <Text size="sm" fw={500}>
        Longest edge (px)
      </Text>
      <Text size="xs" c="dimmed">
        Same as Settings → Performance → Resolution cap: downscale if the longest side exceeds this value. {passResizeEncodeNote(container)};
        audio uses your encoder settings when set on the pipeline item.
      </Text>
      <Group gap="xs">
        {PASS_RESIZE_PRESETS.map((preset) => (
          <Button key={preset.value} size="xs" variant={shown === preset.value ? 'filled' : 'default'} onClick={() => onChange(preset.value)}>
            {preset.label}
          </Button>
        ))}
      </Group>
      <TextInput
        aria-label="Longest edge (px)"
        type="number"
        min={64}
        value={draft}
        onChange={(event) => {
          const text = event.currentTarget.value;
          setDraft(text);
          const edge = readLongestEdge(text);
          if (edge !== null) onChange(edge);
        }}
        onBlur={() => setDraft(String(shown))}
      />
    </Stack>
  );
}
