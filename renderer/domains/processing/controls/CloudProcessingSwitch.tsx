import { Group, Stack, Switch, Text } from '@mantine/core';
import { CloudGpuPicker, cloudGpuLabel } from '../pipelineBuilder/CloudGpuPicker';

export interface CloudProcessingSwitchProps {
  useModal: boolean;
  gpuType: string;
  /** The picker's label. */
  gpuLabel: string;
  /** What the line under the switch says while processing stays local. */
  localText: string;
  onChange: (patch: { useModal?: boolean; gpuType?: string }) => void;
}

/** Local or cloud processing, and the cloud GPU when it runs in the cloud. */
export function CloudProcessingSwitch({ useModal, gpuType, gpuLabel, localText, onChange }: CloudProcessingSwitchProps) {
  return (
    <Stack gap="sm">
      <Group gap="xs">
        <Text size="sm">Local</Text>
        <Switch aria-label="Cloud" checked={useModal} onChange={(event) => onChange({ useModal: event.currentTarget.checked })} />
        <Text size="sm">Cloud</Text>
      </Group>
      <Text size="xs" c="dimmed">
        {useModal ? `Using cloud ${cloudGpuLabel(gpuType)}` : localText}
      </Text>
      {useModal && <CloudGpuPicker label={gpuLabel} value={gpuType} onChange={(next) => onChange({ gpuType: next })} />}
    </Stack>
  );
}
