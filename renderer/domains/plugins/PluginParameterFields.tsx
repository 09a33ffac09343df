import { NativeSelect, NumberInput, Slider, Stack, Switch, Group, Text, TextInput } from '@mantine/core';
import type { PluginParameter } from './pluginManager';

export interface PluginParameterFieldsProps {
  parameters: readonly PluginParameter[] | undefined | null;
  values: Record<string, unknown>;
  /** Receives the whole next record on every change. */
  onChange: (values: Record<string, unknown>) => void;
  idPrefix?: string;
}

const present = (value: number | null | undefined): value is number => typeof value === 'number';

/** One field per declared parameter, in manifest order; the shown value falls back to the default. */
export function PluginParameterFields({ parameters, values, onChange, idPrefix = 'plugin-param' }: PluginParameterFieldsProps) {
  if (!parameters || parameters.length === 0) {
    return (
      <Text size="sm" c="dimmed">
        No parameters in manifest
      </Text>
    );
  }
  const write = (id: string, value: unknown) => onChange({ ...values, [id]: value });
  return (
    <Stack gap="sm">
      {parameters.map((parameter) => {
        const label = parameter.label || parameter.id;
        const stored = values[parameter.id];
        const shown = stored === undefined || stored === null ? parameter.default : stored;
        const elementId = `${idPrefix}-${parameter.id}`;
        switch (parameter.type) {
          case 'float':
          case 'int': {
            const isInt = parameter.type === 'int';
            if (present(parameter.min) && present(parameter.max)) {
              const position = typeof shown === 'number' ? shown : parameter.min;
              return (
                <Stack key={parameter.id} gap={2}>
                  <Group justify="space-between">
                    <Text size="sm">{label}</Text>
                    <Text size="sm">{String(shown ?? 0)}</Text>
                  </Group>
                  <Slider
                    thumbLabel={label}
                    min={parameter.min}
                    max={parameter.max}
                    step={isInt ? 1 : 0.01}
                    value={position}
                    onChange={(value) => write(parameter.id, isInt ? Math.round(value) : value)}
                  />
                </Stack>
              );
            }
            return (
              <NumberInput
                key={parameter.id}
                id={elementId}
                label={label}
                value={typeof shown === 'number' ? shown : ''}
                allowDecimal={!isInt}
                onChange={(value) => {
                  const text = String(value);
                  write(parameter.id, isInt ? Number.parseInt(text, 10) : Number.parseFloat(text));
                }}
              />
            );
          }
          case 'bool':
            return (
              <Group key={parameter.id} justify="space-between">
                <Text size="sm">{label}</Text>
                <Switch aria-label={label} checked={Boolean(shown)} onChange={() => write(parameter.id, !shown)} />
              </Group>
            );
          case 'enum': {
            const options = parameter.options ?? [];
            return (
              <NativeSelect
                key={parameter.id}
                id={elementId}
                label={label}
                data={options}
                value={typeof shown === 'string' ? shown : (options[0] ?? '')}
                onChange={(event) => write(parameter.id, event.currentTarget.value)}
              />
            );
          }
          case 'string':
            return (
              <TextInput
                key={parameter.id}
                id={elementId}
                label={label}
                value={typeof shown === 'string' ? shown : ''}
                onChange={(event) => write(parameter.id, event.currentTarget.value)}
              />
            );
          default:
            return null;
        }
      })}
    </Stack>
  );
}
