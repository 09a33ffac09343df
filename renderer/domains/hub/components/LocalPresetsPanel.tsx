import { Badge, Button, Card, Code, Group, List, Modal, Stack, Table, Text, Title } from '@mantine/core';
import { IconStack2 } from '@tabler/icons-react';
import type { HubPreset } from '../hubPageTypes';

type Step = Record<string, unknown>;

function stepLabel(step: unknown): string {
  const record = (typeof step === 'object' && step !== null ? step : {}) as Step;
  const parts = [record.type, record.engine, record.model, record.customPluginId].filter((part) => typeof part === 'string' && part !== '');
  return parts.length > 0 ? parts.join(' · ') : 'step';
}

const listText = (values: unknown): string => (Array.isArray(values) && values.length > 0 ? values.map(String).join(', ') : 'none');

/** One saved preset in full: its steps, what it needs, its encoder settings. */
function PresetDetail({ preset, onClose }: { preset: HubPreset; onClose: () => void }) {
  const encoder = (typeof preset.encoderSettings === 'object' && preset.encoderSettings !== null ? preset.encoderSettings : {}) as Record<string, unknown>;
  return (
    <Modal opened onClose={onClose} title={preset.name} size="lg" centered>
      <Stack gap="sm" data-testid="preset-detail">
        <Group gap="xs">
          <Badge variant="outline" tt="none">v{preset.version}</Badge>
          <Badge variant="light" color="teal">
            {preset.category}
          </Badge>
          <Text size="sm" c="dimmed">
            by {preset.author}
          </Text>
        </Group>
        {preset.description ? <Text size="sm">{preset.description}</Text> : null}
        <Title order={5}>Steps</Title>
        <List type="ordered" size="sm" data-testid="preset-steps">
          {preset.steps.map((step, index) => (
            <List.Item key={index}>{stepLabel(step)}</List.Item>
          ))}
        </List>
        <Table withRowBorders={false} verticalSpacing={2} fz="sm">
          <Table.Tbody>
            <Table.Tr>
              <Table.Td c="dimmed" w={160}>
                Plug-ins
              </Table.Td>
              <Table.Td>{listText([...(preset.requiredPlugins ?? []), ...(preset.requiredEngines ?? []), ...(preset.requiredEffects ?? [])])}</Table.Td>
            </Table.Tr>
            <Table.Tr>
              <Table.Td c="dimmed">Models</Table.Td>
              <Table.Td>{listText(preset.requiredModels)}</Table.Td>
            </Table.Tr>
            <Table.Tr>
              <Table.Td c="dimmed">Encoder</Table.Td>
              <Table.Td>
                <Code>{Object.entries(encoder).map(([key, value]) => `${key}=${String(value)}`).join(' ')}</Code>
              </Table.Td>
            </Table.Tr>
          </Table.Tbody>
        </Table>
      </Stack>
    </Modal>
  );
}

/** The presets saved on this machine, each openable. */
export function LocalPresetsPanel({ presets, openId, onOpen }: { presets: HubPreset[]; openId: string | null; onOpen: (id: string | null) => void }) {
  const open = presets.find((preset) => preset.id === openId) ?? null;
  const choose = onOpen;
  return (
    <Card withBorder radius="md" padding="lg" data-testid="local-presets">
      <Stack gap="sm">
        <Group gap="xs">
          <IconStack2 size={18} />
          <Title order={4}>Pipeline presets</Title>
        </Group>
        {presets.length === 0 ? (
          <Text size="sm" c="dimmed">
            No pipeline presets saved. Install one from the hub.
          </Text>
        ) : (
          presets.map((preset) => (
            <Group key={preset.id} justify="space-between" wrap="nowrap" data-testid={`preset-card-${preset.id}`}>
              <Stack gap={0} style={{ minWidth: 0 }}>
                <Text fw={500} truncate>
                  {preset.name}
                </Text>
                <Text size="xs" c="dimmed">
                  v{preset.version} · {preset.steps.length} {preset.steps.length === 1 ? 'step' : 'steps'}
                </Text>
              </Stack>
              <Button size="xs" variant="light" onClick={() => choose(preset.id)} aria-label={`Open ${preset.name}`}>
                Open
              </Button>
            </Group>
          ))
        )}
      </Stack>
      {open ? <PresetDetail preset={open} onClose={() => choose(null)} /> : null}
    </Card>
  );
}
