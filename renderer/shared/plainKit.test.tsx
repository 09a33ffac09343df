// @vitest-environment jsdom
import { ActionIcon, Badge, Box, Button, Card, Group, Image, MantineProvider, NativeSelect, Stack, Text } from '@mantine/core';
import { IconClock, IconDots, IconPlayerPause, IconVideo } from '@tabler/icons-react';
import { fireEvent, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { kitMarkup } from '../test/kitMarkup';
import { tavroTheme } from '../theme/theme';
import { kitRem, PlainActionIcon, PlainBadge, PlainButton, PlainCard, PlainGroup, PlainImage, PlainNativeSelect, PlainStack, PlainText } from './plainKit';

/** The markup of what `element` draws inside the kit's provider with the application's theme. */
function drawn(element: ReactElement): string {
  const { container } = render(<MantineProvider theme={tavroTheme}>{element}</MantineProvider>);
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
    [
      'a queue card with its thumbnail box',
      <PlainCard radius="md" padding="sm" data-testid="queue-card-a" data-status="pending">
        <PlainGroup align="flex-start" wrap="nowrap" gap="md">
          <div style={{ flexShrink: 0, width: kitRem(284), height: kitRem(160), position: 'relative' }} className="">
            <PlainImage src="thumb.jpg" height={160} width={284} fit="cover" radius="sm" alt="" />
            <PlainBadge size="sm" style={{ position: 'absolute', top: kitRem(6), left: kitRem(6) }}>
              #{3}
            </PlainBadge>
          </div>
        </PlainGroup>
      </PlainCard>,
      <Card withBorder radius="md" padding="sm" data-testid="queue-card-a" data-status="pending">
        <Group align="flex-start" wrap="nowrap" gap="md">
          <Box pos="relative" w={284} h={160} style={{ flexShrink: 0 }}>
            <Image src="thumb.jpg" h={160} w={284} fit="cover" radius="sm" alt="" />
            <Badge pos="absolute" top={6} left={6} size="sm">
              #{3}
            </Badge>
          </Box>
        </Group>
      </Card>,
    ],
    [
      'a centred placeholder',
      <PlainGroup justify="center" style={{ background: 'var(--mantine-color-dark-6)', borderRadius: 4, height: kitRem(160) }}>
        <IconVideo size={40} />
      </PlainGroup>,
      <Group h={160} justify="center" style={{ background: 'var(--mantine-color-dark-6)', borderRadius: 4 }}>
        <IconVideo size={40} />
      </Group>,
    ],
    [
      'texts: a title cut at its end, a dimmed caption, a coloured note of three lines, a path cut at its start',
      <PlainStack gap={0}>
        <PlainText truncate="end" title="/videos/a.mp4" style={{ fontWeight: 600 }}>
          a.mp4
        </PlainText>
        <PlainText size="xs" c="dimmed" data-testid="caption">
          Model
        </PlainText>
        <PlainText size="xs" c="orange" lineClamp={3} title="note" data-testid="note">
          note
        </PlainText>
        <PlainText size="sm" truncate="start" title="/out/a.mp4">
          /out/a.mp4
        </PlainText>
      </PlainStack>,
      <Stack gap={0}>
        <Text fw={600} truncate title="/videos/a.mp4">
          a.mp4
        </Text>
        <Text size="xs" c="dimmed" data-testid="caption">
          Model
        </Text>
        <Text size="xs" c="orange" lineClamp={3} title="note" data-testid="note">
          note
        </Text>
        <Text size="sm" truncate="start" title="/out/a.mp4">
          /out/a.mp4
        </Text>
      </Stack>,
    ],
    [
      'badges: coloured with an icon and a class, outlined, light, a filled button and a light coloured one',
      <PlainGroup gap={4} wrap="nowrap">
        <PlainBadge color="gray" leftSection={<IconClock size={12} />} className="tavro-pulse" data-testid="card-status">
          Pending
        </PlainBadge>
        <PlainBadge variant="outline">Upscale</PlainBadge>
        <PlainBadge variant="light">Edited</PlainBadge>
        <PlainBadge variant="filled" aria-label="Step 1: upscaling" onClick={() => {}} style={{ cursor: 'pointer' }} leftSection={<IconClock size={12} />}>
          1
        </PlainBadge>
        <PlainBadge variant="light" color="green" aria-label="Step 2: interpolation" leftSection={<IconClock size={12} />}>
          2
        </PlainBadge>
      </PlainGroup>,
      <Group gap={4} wrap="nowrap">
        <Badge color="gray" leftSection={<IconClock size={12} />} className="tavro-pulse" data-testid="card-status">
          Pending
        </Badge>
        <Badge variant="outline">Upscale</Badge>
        <Badge variant="light">Edited</Badge>
        <Badge component="button" variant="filled" aria-label="Step 1: upscaling" onClick={() => {}} style={{ cursor: 'pointer' }} leftSection={<IconClock size={12} />}>
          1
        </Badge>
        <Badge variant="light" color="green" aria-label="Step 2: interpolation" leftSection={<IconClock size={12} />}>
          2
        </Badge>
      </Group>,
    ],
    [
      'buttons: light with an icon, red, with a title, disabled, subtle; and the subtle icon button',
      <PlainGroup gap="lg" align="flex-end">
        <PlainButton size="xs" variant="light" leftSection={<IconPlayerPause size={14} />} onClick={() => {}}>
          Pause
        </PlainButton>
        <PlainButton size="xs" variant="light" color="red">
          Stop
        </PlainButton>
        <PlainButton size="xs" variant="light" title="Starts over">
          Resume
        </PlainButton>
        <PlainButton size="xs" variant="light" disabled>
          Configure Pipeline
        </PlainButton>
        <PlainButton size="xs" variant="subtle">
          View
        </PlainButton>
        <PlainActionIcon aria-label="Item actions">
          <IconDots size={16} />
        </PlainActionIcon>
      </PlainGroup>,
      <Group gap="lg" align="flex-end">
        <Button size="xs" variant="light" leftSection={<IconPlayerPause size={14} />} onClick={() => {}}>
          Pause
        </Button>
        <Button size="xs" variant="light" color="red">
          Stop
        </Button>
        <Button size="xs" variant="light" title="Starts over">
          Resume
        </Button>
        <Button size="xs" variant="light" disabled>
          Configure Pipeline
        </Button>
        <Button size="xs" variant="subtle">
          View
        </Button>
        <ActionIcon variant="subtle" aria-label="Item actions">
          <IconDots size={16} />
        </ActionIcon>
      </Group>,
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
