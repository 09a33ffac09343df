import { Text, UnstyledButton } from '@mantine/core';

/** A selectable card with a label and a line of description. */
export function OptionCard({ label, description, selected, onClick }: { label: string; description?: string | undefined; selected: boolean; onClick: () => void }) {
  return (
    <UnstyledButton
      onClick={onClick}
      aria-pressed={selected}
      p="xs"
      style={{
        borderRadius: 8,
        border: `1px solid ${selected ? 'var(--mantine-color-blue-5)' : 'var(--mantine-color-default-border)'}`,
        background: selected ? 'var(--mantine-color-blue-light)' : undefined,
      }}
    >
      <Text size="sm" fw={500}>
        {label}
      </Text>
      {description && (
        <Text size="xs" c="dimmed">
          {description}
        </Text>
      )}
    </UnstyledButton>
  );
}
