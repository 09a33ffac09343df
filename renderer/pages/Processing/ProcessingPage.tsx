/** The processing page: the running queue item with its stages, preview, speed, load and a Stop button. */

import '@mantine/charts/styles.css';
import { useEffect, useRef, useState } from 'react';
import { Button, Group, Modal, Paper, SimpleGrid, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconCheck, IconClock } from '@tabler/icons-react';
import { getPreviewUnavailableReason } from '../../frontendCommandBridge';
import { navigateTo } from '../../stores/navigationStore';
import type { QueueItem } from '../../domains/processing/queue/types';
import type { PipelineInfo } from '../../domains/processing/telemetry/progressStore';
import { STOP_DIALOG_TEXT } from '../../domains/processing/queue/stopActions';
import { useProcessingState } from '../../domains/processing/telemetry/processingStateStore';
import { formatElapsed, formatEta, type QueueInfo } from '../../domains/processing/telemetry/records';
import { CompletedView, StepChips } from './CompletedView';
import { FailedView } from './FailedView';
import { MetricCard, ModeBadge } from './ProcessingParts';
import { ExecutionStrip, StageTimeline } from './StageViews';
import { SystemCards } from './SystemCards';
import { TelemetryChart } from './TelemetryChart';
import { chartHistory, isPreProcessing } from '../../domains/processing/telemetry/processingView';

/** Why the live preview cannot run in this session, asked once when the page opens. */
function usePreviewUnavailable(): string | null {
  const [reason, setReason] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void getPreviewUnavailableReason().then((answer) => {
      if (live) setReason(answer);
    });
    return () => {
      live = false;
    };
  }, []);
  return reason;
}

function NoActiveProcessing() {
  return (
    <Stack align="center" justify="center" h="100%" p="xl" gap="xs" data-testid="processing-empty">
      <ThemeIcon size={48} radius="xl" variant="light">
        <IconCheck size={28} />
      </ThemeIcon>
      <Text fw={600}>No active processing</Text>
      <Text c="dimmed" size="sm">
        Add items to the queue and start processing
      </Text>
    </Stack>
  );
}

export function Processing() {
  const state = useProcessingState();
  const previewUnavailable = usePreviewUnavailable();
  const lastItem = useRef<QueueItem | null>(null);
  const lastQueueInfo = useRef<QueueInfo | null>(null);
  const lastPipelineInfo = useRef<PipelineInfo | null>(null);
  useEffect(() => {
    if (state?.currentItem) {
      lastItem.current = state.currentItem;
      lastQueueInfo.current = state.queueInfo;
      lastPipelineInfo.current = state.pipelineInfo;
    }
  });

  if (!state) return <NoActiveProcessing />;
  const holding = state.isStoppingNavigation && !state.currentItem;
  const item = state.currentItem ?? (holding ? lastItem.current : null);
  const queueInfo = holding && lastQueueInfo.current ? lastQueueInfo.current : state.queueInfo;
  const pipelineInfo = holding ? lastPipelineInfo.current : state.pipelineInfo;

  if (!state.currentItem && state.completionInfo) {
    return (
      <CompletedView
        info={state.completionInfo}
        onBack={() => {
          state.dismissCompletion();
          navigateTo('queue');
        }}
      />
    );
  }
  if (!item && state.failureInfo) {
    return (
      <FailedView
        info={state.failureInfo}
        onBack={() => {
          state.dismissFailure();
          navigateTo('queue');
        }}
      />
    );
  }
  if (!item) return <NoActiveProcessing />;

  const { stats, stage, isCloud } = state;
  const gpuType = item.gpuType || 'l40s';
  const engine = (item.engine ?? '').toLowerCase();
  const pre = isPreProcessing(stage);
  const history = chartHistory(state.fpsHistory);
  const previewShown = state.hasReceivedFirstFrame && state.previewEnabled && !pre;

  return (
    <Stack p="md" gap="md" data-testid="processing-running">
      <Group justify="space-between" wrap="nowrap">
        <Group gap="sm" wrap="nowrap">
          <Title order={3}>Processing</Title>
          <ModeBadge isCloud={isCloud} gpuType={gpuType} />
          {item.isPipeline && pipelineInfo && <StepChips info={pipelineInfo} />}
        </Group>
        <Group gap="sm" wrap="nowrap">
          {queueInfo.totalItems > 1 && (
            <Text size="sm" c="dimmed">
              Item {queueInfo.currentIndex + 1} of {queueInfo.totalItems}
            </Text>
          )}
          <Group gap={4}>
            <IconClock size={16} />
            <Text size="sm">{formatElapsed(state.elapsed)}</Text>
          </Group>
          <Button color="red" onClick={state.handleStop} disabled={state.isStoppingNavigation || Boolean(state.stopping)}>
            {state.stopping === 'pausing' ? 'Pausing…' : state.stopping ? 'Stopping…' : 'Stop'}
          </Button>
        </Group>
      </Group>

      <Group align="stretch" wrap="nowrap" gap="md">
        <Paper withBorder p="sm" radius="md" style={{ flex: 2, minWidth: 0 }}>
          <canvas
            ref={state.attachPreviewCanvas}
            style={{ display: previewShown ? 'block' : 'none', maxWidth: '100%', maxHeight: 360, margin: '0 auto' }}
          />
          {!previewShown && (
            <StageTimeline stage={stage} isCloud={isCloud} fps={stats.fps} gpuType={gpuType} stageHistory={state.stageHistory} size={pre ? 'sm' : 'md'} />
          )}
          {state.previewEnabled && previewUnavailable && (
            <Text size="xs" c="yellow" mt="xs" data-testid="preview-unavailable">
              Live preview unavailable: {previewUnavailable}.
            </Text>
          )}
          <Text size="xs" c="dimmed" mt="xs" data-testid="processing-status">
            {state.statusMessage}
          </Text>
        </Paper>
        {!pre && (
          <SimpleGrid cols={2} spacing="sm" style={{ flex: 1 }}>
            <MetricCard label="FPS" value={stats.fps} decimals={stats.fps > 0 && stats.fps < 1 ? 2 : 1} trend={history.map((p) => p.fps)} />
            <MetricCard label="ETA" value={formatEta(stats.eta ?? state.eta)} />
            <SystemCards stats={stats} history={history} isCloud={isCloud} engine={engine} />
          </SimpleGrid>
        )}
      </Group>

      <ExecutionStrip entries={state.stageHistory} progress={stats.progress} progressCompleteAt={state.progressCompleteAt} />
      <TelemetryChart history={history} metric={state.activeMetric} onMetric={state.setActiveMetric} stats={stats} isCloud={isCloud} />

      <Modal opened={state.showStopDialog} onClose={() => state.setShowStopDialog(false)} title="Stop Processing" centered>
        <Text size="sm">{STOP_DIALOG_TEXT}</Text>
        <Group justify="flex-end" mt="md">
          <Button variant="default" onClick={() => state.setShowStopDialog(false)}>
            Cancel
          </Button>
          <Button color="red" onClick={() => void state.confirmStop(false)}>
            Stop
          </Button>
        </Group>
      </Modal>
    </Stack>
  );
}

export default Processing;
