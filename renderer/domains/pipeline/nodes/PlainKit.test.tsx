// @vitest-environment jsdom
import { MantineProvider, NativeSelect, Stack, Text } from '@mantine/core';
import { fireEvent, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { kitMarkup } from '../../../test/kitMarkup';
import { PlainStack, PlainText } from '../../../shared/plainKit';
import { PlainNativeSelect } from './PlainKit';

/** The markup of what `element` draws inside the kit's provider. */
function drawn(element: ReactElement): string {
  const { container } = render(<MantineProvider>{element}</MantineProvider>);
  const root = container.querySelector(':scope > :not(style)')!;
  return kitMarkup(root, [...container.querySelectorAll('[id]')].map((node) => node.id));
}

const CARD_STYLE = { background: 'var(--mantine-color-body)', border: '2px solid #6366f1', borderRadius: 8 };

describe('plain elements drawn as the kit', () => {
  it.each<[string, ReactElement, ReactElement]>([
    [
      'a node card with its title',
      <PlainStack gap={6} testId="node-input" style={{ ...CARD_STYLE, padding: 'var(--mantine-spacing-xs)', width: 'calc(13.75rem * var(--mantine-scale))' }}>
        <PlainText size="sm" style={{ color: '#6366f1', fontWeight: 700 }}>
          Input Video
        </PlainText>
      </PlainStack>,
      <Stack gap={6} p="xs" w={220} data-testid="node-input" style={CARD_STYLE}>
        <Text size="sm" fw={700} style={{ color: '#6366f1' }}>
          Input Video
        </Text>
      </Stack>,
    ],
    [
      'a setting caption',
      <PlainStack gap={0}>
        <PlainText size="xs">Sharpness: 0.50</PlainText>
      </PlainStack>,
      <Stack gap={0}>
        <Text size="xs">Sharpness: 0.50</Text>
      </Stack>,
    ],
    [
      'a select of strings',
      <PlainNativeSelect label="Scale" value="3x" data={['2x', '3x', '4x']} onChange={() => {}} />,
      <NativeSelect size="xs" label="Scale" value="3x" data={['2x', '3x', '4x']} onChange={() => {}} />,
    ],
    [
      'a select of labelled options with further fields',
      <PlainNativeSelect label="Engine" value="rife" data={[{ value: 'cain', label: 'CAIN' }, { value: 'rife', label: 'RIFE', description: 'Fast' } as { value: string; label: string }]} onChange={() => {}} />,
      <NativeSelect size="xs" label="Engine" value="rife" data={[{ value: 'cain', label: 'CAIN' }, { value: 'rife', label: 'RIFE', description: 'Fast' } as { value: string; label: string }]} onChange={() => {}} />,
    ],
  ])('%s: the same markup as the kit', (_name, plain, kit) => {
    expect(drawn(plain)).toBe(drawn(kit));
  });

  it('a select shows its value, names its field by its label and hands on the picked option', () => {
    const onChange = vi.fn((event: { currentTarget: HTMLSelectElement }) => event.currentTarget.value);
    const view = render(<PlainNativeSelect label="Scale" value="3x" data={['2x', '3x', '4x']} onChange={onChange} />);
    const select = view.getByLabelText('Scale') as HTMLSelectElement;
    expect(select.value).toBe('3x');
    fireEvent.change(select, { target: { value: '4x' } });
    expect(onChange).toHaveReturnedWith('4x');
  });
});
