import { Group, Text } from '@mantine/core';
import { IconClock, IconGauge, IconSparkles } from '@tabler/icons-react';
import { progressState } from '../../domains/processing/telemetry/progressStore';
import { useStore } from '../../utils/useStore';

// The icons never change: made once, they are not drawn again as the figures beside them move.
const SPARKLES = <IconSparkles size={14} stroke={1.7} />;
const GAUGE = <IconGauge size={13} stroke={1.7} />;
const CLOCK = <IconClock size={13} stroke={1.7} />;

/** The global progress bar at the window's bottom edge while work runs. */
export function ProgressBar({ bottomOffset = 0, isProcessing = false }: { bottomOffset?: number; isProcessing?: boolean }) {
  // Each part is followed on its own, so a change elsewhere in the record draws nothing.
  const progress = useStore(progressState, (state) => state.progress);
  const progressSpan = useStore(progressState, (state) => state.progressSpan);
  const fpsText = useStore(progressState, (state) => state.fpsText);
  const etaText = useStore(progressState, (state) => state.etaText);
  if (!isProcessing && progress === 0 && !progressSpan && !fpsText && !etaText) return null;
  const percent = Math.max(0, Math.min(100, progress));
  return (
    <div className="tavro-global-progress" style={{ bottom: bottomOffset }} data-testid="global-progress">
      <Group gap="sm" wrap="nowrap" px="md" h="100%">
        {SPARKLES}
        <Text size="xs" ff="monospace" w={44}>
          {Math.round(percent)}%
        </Text>
        <div className="tavro-global-progress-track">
          <div className="tavro-global-progress-fill" style={{ width: `${percent}%` }} />
        </div>
        {fpsText && (
          <Group gap={4} wrap="nowrap">
            {GAUGE}
            <Text size="xs" ff="monospace">
              {fpsText}
            </Text>
          </Group>
        )}
        {etaText && (
          <Group gap={4} wrap="nowrap">
            {CLOCK}
            <Text size="xs" ff="monospace">
              {etaText}
            </Text>
          </Group>
        )}
      </Group>
    </div>
  );
}
