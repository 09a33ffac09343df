/** The building blocks of the settings page: a titled group, a switch row and a field that commits on leave. */

import { Checkbox, Group as KitGroup, Paper, Stack, Text, TextInput } from '@mantine/core';
import { useEffect, useState, type ReactNode } from 'react';

export function SettingsGroup({ title, children, testId }: { title: string; children: ReactNode; testId?: string }) {
  return (
    <Paper withBorder radius="md" p="md" data-testid={testId}>
      <Text fw={600} mb="sm">
        {title}
      </Text>
      <Stack gap="sm" className="tavro-settings-group-body">
        {children}
      </Stack>
    </Paper>
  );
}

export function SwitchRow({ label, description, checked, onChange }: { label: string; description?: string; checked: boolean; onChange: (next: boolean) => void }) {
  return (
    <KitGroup justify="space-between" wrap="nowrap" gap="md">
      <Stack gap={0}>
        <Text size="sm">{label}</Text>
        {description && (
          <Text size="xs" c="dimmed">
            {description}
          </Text>
        )}
      </Stack>
      <Checkbox aria-label={label} checked={checked} onChange={() => onChange(!checked)} />
    </KitGroup>
  );
}

export function Note({ children }: { children: ReactNode }) {
  return (
    <Text size="xs" c="dimmed">
      {children}
    </Text>
  );
}

export interface DeferredFieldProps<T extends string | number> {
  label: string;
  value: T;
  /** The value to save for the typed text, or undefined when the text is not saved. */
  commit: (text: string) => T | undefined;
  onCommit: (value: T) => void;
  /** What the field takes ("a whole number, 0 or more"), said when a text is refused. */
  rule?: string;
  note?: string;
  placeholder?: string;
  type?: 'text' | 'number';
  step?: number;
  suffix?: string;
}

/** The line shown under a field whose text was not saved. */
export function refusalText(text: string, rule: string | undefined, value: string | number): string {
  const typed = text.trim() === '' ? 'An empty field' : `"${text}"`;
  return `${typed} was not saved${rule ? `: enter ${rule}` : ''}. The field keeps ${value}.`;
}

/** The line shown under a field whose text was saved as another value (a clamped number). */
export function adjustedText(text: string, saved: string | number, rule: string | undefined): string {
  return `"${text}" was saved as ${saved}${rule ? `: the field takes ${rule}` : ''}.`;
}

/**
 * A field that keeps its own text while the user types and commits on leaving the field or on
 * Enter, only when the text differs from the stored value and passes the field's rule. A refused
 * text gives way to the stored value again, with a line that says why; a change of the stored
 * value from elsewhere replaces the text.
 */
export function DeferredField<T extends string | number>({ label, value, commit, onCommit, rule, note, placeholder, type = 'text', step, suffix }: DeferredFieldProps<T>) {
  const [text, setText] = useState(String(value));
  const [notice, setNotice] = useState<{ text: string; refused: boolean } | null>(null);
  useEffect(() => setText(String(value)), [value]);
  const finish = () => {
    if (text === String(value)) return;
    const next = commit(text);
    if (next === undefined) {
      setNotice({ text: refusalText(text, rule, value), refused: true });
      setText(String(value));
      return;
    }
    const typed = Number.parseFloat(text);
    setNotice(typeof next === 'number' && Number.isFinite(typed) && typed !== next ? { text: adjustedText(text, next, rule), refused: false } : null);
    onCommit(next);
    setText(String(next));
  };
  return (
    <Stack gap={2}>
      <TextInput
        label={label}
        value={text}
        type={type}
        step={step}
        placeholder={placeholder}
        rightSection={suffix ? <Text size="xs">{suffix}</Text> : undefined}
        error={notice?.refused ? notice.text : undefined}
        onChange={(event) => {
          setText(event.currentTarget.value);
          setNotice(null);
        }}
        onBlur={finish}
        onKeyDown={(event) => {
          if (event.key === 'Enter') finish();
        }}
      />
      {notice && !notice.refused && (
        <Text size="xs" c="yellow" role="status">
          {notice.text}
        </Text>
      )}
      {note && <Note>{note}</Note>}
    </Stack>
  );
}
