import { NativeSelect, NumberInput, Slider, Stack, Switch, Text, TextInput } from '@mantine/core';
import type { PluginParameter } from './plugins';

export interface PluginParameterFieldsProps {
  parameters: readonly PluginParameter[] | undefined;
  values: Record<string, unknown>;
  /** Called with the whole merged record on every change. */
  onChange: (values: Record<string, unknown>) => void;
}

/** One control per manifest parameter; a value falls back to the parameter's default. */
export function PluginParameterFields({ parameters, values, onChange }: PluginParameterFieldsProps) {
  if (!parameters || parameters.length === 0) {
    return (
      <Text size="sm" c="dimmed">
        No parameters in manifest
      </Text>
    );
  }
  const set = (id: string, value: unknown) => onChange({ ...values, [id]: value });
  return (
    <Stack gap="sm">
      {parameters.map((parameter) => {
        const label = parameter.label || parameter.id;
        const current = values[parameter.id] ?? parameter.default;
        switch (parameter.type) {
          case 'float':
          case 'int': {
            const number = typeof current === 'number' ? current : Number(current ?? 0);
            const step = parameter.type === 'int' ? 1 : 0.01;
            if (typeof parameter.min === 'number' && typeof parameter.max === 'number') {
              return (
                <Stack key={parameter.id} gap={2}>
                  <Text size="sm">
                    {label}: {number}
                  </Text>
                  <Slider thumbLabel={label} min={parameter.min} max={parameter.max} step={step} value={number} onChange={(value) => set(parameter.id, value)} />
                </Stack>
              );
            }
            return (
              <NumberInput
                key={parameter.id}
                label={label}
                value={number}
                step={step}
                allowDecimal={parameter.type === 'float'}
                onChange={(value) => set(parameter.id, typeof value === 'number' ? value : Number(value))}
              />
            );
          }
          case 'bool':
            return <Switch key={parameter.id} label={label} checked={current === true} onChange={(event) => set(parameter.id, event.currentTarget.checked)} />;
          case 'enum':
            return (
              <NativeSelect
                key={parameter.id}
                label={label}
                data={parameter.options ?? []}
                value={typeof current === 'string' ? current : ''}
                onChange={(event) => set(parameter.id, event.currentTarget.value)}
              />
            );
          default:
            return (
              <TextInput
                key={parameter.id}
                label={label}
                value={typeof current === 'string' ? current : current === undefined ? '' : String(current)}
                onChange={(event) => set(parameter.id, event.currentTarget.value)}
              />
            );
        }
      })}
    </Stack>
  );
}
