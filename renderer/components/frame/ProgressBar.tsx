import { Group, Text } from '@mantine/core';
import { IconClock, IconGauge, IconSparkles } from '@tabler/icons-react';
import { useEffect, useState } from 'react';
import { getProgressState, subscribeProgress, type ProgressState } from '../../domains/processing/telemetry/progressStore';

type Shown = Pick<ProgressState, 'progress' | 'progressSpan' | 'fpsText' | 'etaText'>;

const pick = (state: ProgressState): Shown => ({
  progress: state.progress,
  progressSpan: state.progressSpan,
  fpsText: state.fpsText,
  etaText: state.etaText,
});

const same = (a: Shown, b: Shown) =>
  a.progress === b.progress && a.progressSpan === b.progressSpan && a.fpsText === b.fpsText && a.etaText === b.etaText;

/** The global progress bar at the window's bottom edge while work runs. */
export function ProgressBar({ bottomOffset = 0, isProcessing = false }: { bottomOffset?: number; isProcessing?: boolean }) {
  const [shown, setShown] = useState<Shown>(() => pick(getProgressState()));

  useEffect(() => {
    setShown((previous) => {
      const next = pick(getProgressState());
      return same(previous, next) ? previous : next;
    });
    return subscribeProgress((state) =>
      setShown((previous) => {
        const next = pick(state);
        return same(previous, next) ? previous : next;
      }),
    );
  }, []);

  const { progress, progressSpan, fpsText, etaText } = shown;
  if (!isProcessing && progress === 0 && !progressSpan && !fpsText && !etaText) return null;
  const percent = Math.max(0, Math.min(100, progress));
  return (
    <div className="tavro-global-progress" style={{ bottom: bottomOffset }} data-testid="global-progress">
      <Group gap="sm" wrap="nowrap" px="md" h="100%">
        <IconSparkles size={14} stroke={1.7} />
        <Text size="xs" ff="monospace" w={44}>
          {Math.round(percent)}%
        </Text>
        <div className="tavro-global-progress-track">
          <div className="tavro-global-progress-fill" style={{ width: `${percent}%` }} />
        </div>
        {fpsText && (
          <Group gap={4} wrap="nowrap">
            <IconGauge size={13} stroke={1.7} />
            <Text size="xs" ff="monospace">
              {fpsText}
            </Text>
          </Group>
        )}
        {etaText && (
          <Group gap={4} wrap="nowrap">
            <IconClock size={13} stroke={1.7} />
            <Text size="xs" ff="monospace">
              {etaText}
            </Text>
          </Group>
        )}
      </Group>
    </div>
  );
}
