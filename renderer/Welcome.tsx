import { Button, Stack, Text } from '@mantine/core';
import { IconArrowRight } from '@tabler/icons-react';
import { openMainPage } from './app/startup/launchIntent';
import { AppMark } from './components/shared/AppMark';
import { ColorSchemeControl } from './components/shared/ColorSchemeControl';
import { DragStrip } from './components/shared/DragStrip';

/** The welcome page: where a session starts before the workspace opens. */
export function Welcome() {
  return (
    <div className="tavro-welcome">
      <DragStrip />
      <Stack align="center" gap="lg" className="tavro-welcome-content">
        <AppMark size="xl" />
        <Text size="lg" c="dimmed" ta="center" maw={420}>
          Upscale, interpolate and restore video with frontier AI models.
        </Text>
        <Button size="md" rightSection={<IconArrowRight size={18} />} onClick={openMainPage}>
          Open workspace
        </Button>
        <ColorSchemeControl />
      </Stack>
    </div>
  );
}
