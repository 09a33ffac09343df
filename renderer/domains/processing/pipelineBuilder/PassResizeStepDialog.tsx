import { Button, Group, Modal, Stack, Text, TextInput } from '@mantine/core';
import { useEffect, useState } from 'react';
import { DEFAULT_PASS_RESIZE_EDGE, PASS_RESIZE_PRESETS, readLongestEdge } from './pipelineSteps';

export interface PassResizeStepDialogProps {
  opened: boolean;
  onClose: () => void;
  initialLongestEdge?: number;
  onSave: (longestEdge: number) => void;
}

/** Edits the longest-edge cap of a "downscale between passes" step. */
export function PassResizeStepDialog({ opened, onClose, initialLongestEdge, onSave }: PassResizeStepDialogProps) {
  const [text, setText] = useState('');
  useEffect(() => {
    if (opened) {
      setText(String(typeof initialLongestEdge === 'number' && Number.isFinite(initialLongestEdge) ? initialLongestEdge : DEFAULT_PASS_RESIZE_EDGE));
    }
  }, [opened, initialLongestEdge]);

  const save = () => {
    const edge = readLongestEdge(text);
    if (edge === null) return;
    onSave(edge);
    onClose();
  };

  return (
    <Modal opened={opened} onClose={onClose} title="Downscale between passes" centered>
      <Stack gap="sm">
        <Text size="sm" c="dimmed">
          Caps the longest side before the next step (same idea as Settings → Performance → Resolution cap). Uses FFmpeg + Lanczos; audio follows
          encoder settings when set on the pipeline.
        </Text>
        <Text size="sm" fw={500}>
          Longest edge (px)
        </Text>
        <Group gap="xs">
          {PASS_RESIZE_PRESETS.map((preset) => (
            <Button
              key={preset.value}
              size="xs"
              variant={text === String(preset.value) ? 'filled' : 'default'}
              onClick={() => setText(String(preset.value))}
            >
              {preset.label}
            </Button>
          ))}
        </Group>
        <Text size="xs" c="dimmed">
          Or set an exact value (min 64). Matches Settings → Resolution cap semantics (longest side).
        </Text>
        <TextInput aria-label="Longest edge (px)" type="number" min={64} value={text} onChange={(event) => setText(event.currentTarget.value)} />
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={save}>Save</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
