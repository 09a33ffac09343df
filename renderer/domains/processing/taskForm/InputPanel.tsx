import { AspectRatio, Badge, Button, Card, Group, HoverCard, Image, Stack, Text, TextInput, Tooltip, UnstyledButton } from '@mantine/core';
import { IconEdit, IconLink, IconVideo } from '@tabler/icons-react';
import { toAssetUrl } from '../../../frontendCommandBridge';
import { MediaStats } from './MediaStats';
import type { AddTaskController } from './useAddTask';
import { ACCEPTED_INPUT_EXTENSIONS } from './useInputSource';
import { shellTakesFileDrops } from '../../../services/shell';

const ACCEPTED_EXTENSIONS = ACCEPTED_INPUT_EXTENSIONS.join(',');

/** "3 segments • 1:05 +2 clips". */
export function editSummaryText(summary: { totalSegments: number; totalDuration: number; hasAdditionalClips: boolean; additionalClipsCount: number }): string {
  const seconds = Math.max(0, Math.floor(summary.totalDuration));
  const duration = `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  let text = `${summary.totalSegments} segment${summary.totalSegments === 1 ? '' : 's'} • ${duration}`;
  if (summary.hasAdditionalClips) text += ` +${summary.additionalClipsCount} clip${summary.additionalClipsCount === 1 ? '' : 's'}`;
  return text;
}

function previewUrl(path: string): string | null {
  if (!path) return null;
  try {
    return toAssetUrl(path);
  } catch {
    return null;
  }
}

/** The input video: picker, link import, editor hand-off and the media summary. */
export function InputPanel({ task }: { task: AddTaskController }) {
  const preview = previewUrl(task.thumbnail);
  return (
    <Card withBorder padding="md" data-testid="input-panel">
      <Stack gap="sm">
        <Group justify="space-between" wrap="nowrap">
          <Group gap="xs">
            <Text fw={600} style={{ whiteSpace: 'nowrap' }}>
              Input Video
            </Text>
            {task.edit.edited && (
              <Badge color="green" variant="light">
                ✓ Edited
              </Badge>
            )}
            {task.edit.edited && task.edit.summary && (
              <Text size="xs" c="dimmed">
                {editSummaryText(task.edit.summary)}
              </Text>
            )}
          </Group>
          <Group gap="xs" wrap="nowrap" style={{ minWidth: 0 }}>
            <HoverCard width={340} position="bottom-start" withinPortal>
              <HoverCard.Target>
                <Button size="xs" variant="default" leftSection={<IconLink size={14} />} style={{ flexShrink: 0 }}>
                  Import Link
                </Button>
              </HoverCard.Target>
              <HoverCard.Dropdown>
                <Stack gap="xs">
                  <Text size="sm" fw={600}>
                    Import from URL
                  </Text>
                  <Group gap="xs" wrap="nowrap">
                    <TextInput
                      aria-label="URL"
                      placeholder="https://"
                      style={{ flex: 1 }}
                      value={task.urlText}
                      onChange={(event) => task.setUrlText(event.currentTarget.value)}
                    />
                    <Button size="xs" onClick={() => void task.importLink()} disabled={task.fetching}>
                      {task.fetching ? 'Fetching…' : 'Fetch'}
                    </Button>
                  </Group>
                  <Text size="xs" c="dimmed">
                    Downloads to local cache, then uses it as the selected input video.
                  </Text>
                </Stack>
              </HoverCard.Dropdown>
            </HoverCard>
            <Text size="xs" c="dimmed" truncate="end" maw={220} miw={0} title={task.input} data-testid="input-path">
              {task.input}
            </Text>
            <Tooltip label="Edit video: clip, splice, add clips">
              <Button size="xs" variant="default" leftSection={<IconEdit size={14} />} onClick={() => void task.openEditor()} disabled={!task.input} style={{ flexShrink: 0 }}>
                {task.openingEditor ? 'Opening Editor...' : 'Edit Video'}
              </Button>
            </Tooltip>
          </Group>
        </Group>
        <UnstyledButton
          onClick={() => void task.pickInput()}
          onDragOver={(event) => event.preventDefault()}
          onDrop={(event) => event.preventDefault()}
          data-testid="input-picker"
          style={{ border: '1px dashed var(--mantine-color-default-border)', borderRadius: 8 }}
        >
          <AspectRatio ratio={16 / 9}>
            {preview ? (
              <Image src={preview} alt="Input preview" fit="contain" />
            ) : (
              <Stack align="center" justify="center" gap={4}>
                <IconVideo size={32} stroke={1.4} />
                <Text size="sm">{shellTakesFileDrops() ? 'Click or drag & drop to select input video' : 'Click to select input video'}</Text>
                <Text size="xs" c="dimmed">
                  {ACCEPTED_EXTENSIONS}
                </Text>
              </Stack>
            )}
          </AspectRatio>
        </UnstyledButton>
        <MediaStats
          mediaInfo={task.mediaInfo}
          loading={task.mediaLoading}
          {...(task.pipelineMode ? {} : { operation: task.operationType })}
          {...(task.operationType === 'interpolation' ? { interpolationMultiplier: task.interpolationMultiplier } : {})}
          {...(task.operationType === 'upscaling' ? { upscaleScale: task.upscaleScale } : {})}
        />
      </Stack>
    </Card>
  );
}
