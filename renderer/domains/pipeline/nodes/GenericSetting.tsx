/** One setting of a node type from the registry, drawn as its kind's control. */

import { Switch, TextInput } from '@mantine/core';
import type { NodeSetting } from '../nodeRegistry';
import { PlainNativeSelect, PlainStack, PlainText } from '../../../shared/plainKit';
import { RestingNumberInput } from './RestingNumberInput';
import { RestingSlider } from './RestingSlider';

export function GenericSetting({ setting, config, onChange }: { setting: NodeSetting; config: Record<string, unknown>; onChange(patch: Record<string, unknown>): void }) {
  const stored = config[setting.key] ?? setting.aliases?.map((alias) => config[alias]).find((value) => value !== undefined);
  const value = stored ?? setting.default;
  const write = (next: unknown) => onChange({ [setting.key]: next, ...(setting.alsoWrites?.(next) ?? {}) });
  switch (setting.kind) {
    case 'select':
      return (
        <PlainNativeSelect
          label={setting.label}
          value={String(value)}
          data={setting.options ?? []}
          onChange={(event) => {
            const text = event.currentTarget.value;
            write(typeof setting.default === 'number' ? Number(text) : text);
          }}
        />
      );
    case 'switch':
      return <Switch size="xs" label={setting.label} checked={Boolean(value)} onChange={(event) => write(event.currentTarget.checked)} />;
    case 'percent': {
      let fraction = Number(value);
      if (fraction > 1) fraction /= 100;
      const shown = Math.min(100, Math.max(0, Math.round(fraction * 100)));
      return (
        <PlainStack gap={0}>
          <PlainText size="xs">
            {setting.label}: {(shown / 100).toFixed(2)}
          </PlainText>
          <RestingSlider min={setting.min} max={setting.max} step={setting.step} value={shown} onChange={(next) => write(next / 100)} />
        </PlainStack>
      );
    }
    case 'slider':
      return (
        <PlainStack gap={0}>
          <PlainText size="xs">
            {setting.label}: {Number(value).toFixed(2)}
          </PlainText>
          <RestingSlider min={setting.min} max={setting.max} step={setting.step} value={Number(value)} onChange={write} />
        </PlainStack>
      );
    case 'text':
      return <TextInput size="xs" label={setting.label} value={String(value ?? '')} onChange={(event) => write(event.currentTarget.value)} />;
    default:
      return (
        <RestingNumberInput
          label={setting.label}
          value={Number(value)}
          min={setting.min}
          max={setting.max}
          step={setting.step}
          onChange={(next) => {
            if (typeof next === 'number') write(next);
          }}
        />
      );
  }
}
