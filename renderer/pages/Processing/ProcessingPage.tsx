/** The processing page: the running queue item with its stages, preview, speed, load and a Stop button. */

import '@mantine/charts/styles.css';
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { Button, Group, Modal, Paper, SimpleGrid, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconCheck, IconClock } from '@tabler/icons-react';
import { getPreviewUnavailableReason } from '../../frontendCommandBridge';
import { navigateTo } from '../../stores/navigationStore';
import type { QueueItem } from '../../domains/processing/queue/types';
import type { PipelineInfo } from '../../domains/processing/telemetry/progressStore';
import { STOP_DIALOG_TEXT } from '../../domains/processing/queue/stopActions';
import type { StopKind } from '../../domains/processing/queue/stopMarks';
import { useProcessingState } from '../../domains/processing/telemetry/processingStateStore';
import { formatElapsed, formatEta, type FpsHistoryPoint, type QueueInfo, type SystemStats } from '../../domains/processing/telemetry/records';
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

/**
 * The page's title row. It and the stop dialog are drawn only when what they show changes: the page
 * around them draws with every progress event, while the elapsed time changes once a second.
 */
const ProcessingHeader = memo(function ProcessingHeader(props: {
  isCloud: boolean;
  gpuType: string;
  pipelineInfo: PipelineInfo | null;
  currentIndex: number;
  totalItems: number;
  elapsed: number;
  stopping: StopKind | null;
  stopDisabled: boolean;
  onStop: () => void;
}) {
  const { pipelineInfo, stopping } = props;
  return (
    <Group justify="space-between" wrap="nowrap">
      <Group gap="sm" wrap="nowrap">
        <Title order={3}>Processing</Title>
        <ModeBadge isCloud={props.isCloud} gpuType={props.gpuType} />
        {pipelineInfo && <StepChips info={pipelineInfo} />}
      </Group>
      <Group gap="sm" wrap="nowrap">
        {props.totalItems > 1 && (
          <Text size="sm" c="dimmed">
            Item {props.currentIndex + 1} of {props.totalItems}
          </Text>
        )}
        <Group gap={4}>
          <IconClock size={16} />
          <Text size="sm">{formatElapsed(props.elapsed)}</Text>
        </Group>
        <Button color="red" onClick={props.onStop} disabled={props.stopDisabled}>
          {stopping === 'pausing' ? 'Pausing…' : stopping ? 'Stopping…' : 'Stop'}
        </Button>
      </Group>
    </Group>
  );
});

const StopDialog = memo(function StopDialog(props: {
  opened: boolean;
  setOpened: (open: boolean) => void;
  confirmStop: (deleteFile?: boolean) => Promise<void>;
}) {
  const { setOpened, confirmStop } = props;
  return (
    <Modal opened={props.opened} onClose={() => setOpened(false)} title="Stop Processing" centered>
      <Text size="sm">{STOP_DIALOG_TEXT}</Text>
      <Group justify="flex-end" mt="md">
        <Button variant="default" onClick={() => setOpened(false)}>
          Cancel
        </Button>
        <Button color="red" onClick={() => void confirmStop(false)}>
          Stop
        </Button>
      </Group>
    </Modal>
  );
});

interface MetricsProps {
  stats: SystemStats;
  eta: number | null;
  history: FpsHistoryPoint[];
  fpsTrend: number[];
  isCloud: boolean;
  engine: string;
}

/** The cards read the speed, the ETA and the machine's figures of the statistics, not the progress that most events move. */
const sameMetrics = (a: MetricsProps, b: MetricsProps) =>
  a.stats.fps === b.stats.fps &&
  a.stats.eta === b.stats.eta &&
  a.stats.cpu === b.stats.cpu &&
  a.stats.gpu === b.stats.gpu &&
  a.eta === b.eta &&
  a.history === b.history &&
  a.fpsTrend === b.fpsTrend &&
  a.isCloud === b.isCloud &&
  a.engine === b.engine;

const MetricsGrid = memo(function MetricsGrid({ stats, eta, history, fpsTrend, isCloud, engine }: MetricsProps) {
  return (
    <SimpleGrid cols={2} spacing="sm" style={{ flex: 1 }}>
      <MetricCard label="FPS" value={stats.fps} decimals={stats.fps > 0 && stats.fps < 1 ? 2 : 1} trend={fpsTrend} />
      <MetricCard label="ETA" value={formatEta(stats.eta ?? eta)} />
      <SystemCards stats={stats} history={history} isCloud={isCloud} engine={engine} />
    </SimpleGrid>
  );
}, sameMetrics);

export function Processing() {
  const state = useProcessingState();
  const previewUnavailable = usePreviewUnavailable();
  // Worked out once per new reading, so that the cards and the chart, drawn only when what they
  // are given changes, are not given new lists at every progress event.
  const fpsHistory = state?.fpsHistory;
  const history = useMemo(() => chartHistory(fpsHistory ?? []), [fpsHistory]);
  const fpsTrend = useMemo(() => history.map((point) => point.fps), [history]);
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
  const previewShown = state.hasReceivedFirstFrame && state.previewEnabled && !pre;

  return (
    <Stack p="md" gap="md" data-testid="processing-running">
      <ProcessingHeader
        isCloud={isCloud}
        gpuType={gpuType}
        pipelineInfo={item.isPipeline ? pipelineInfo : null}
        currentIndex={queueInfo.currentIndex}
        totalItems={queueInfo.totalItems}
        elapsed={state.elapsed}
        stopping={state.stopping}
        stopDisabled={state.isStoppingNavigation || Boolean(state.stopping)}
        onStop={state.handleStop}
      />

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
        {!pre && <MetricsGrid stats={stats} eta={state.eta} history={history} fpsTrend={fpsTrend} isCloud={isCloud} engine={engine} />}
      </Group>

      <ExecutionStrip entries={state.stageHistory} progress={stats.progress} progressCompleteAt={state.progressCompleteAt} />
      <TelemetryChart history={history} metric={state.activeMetric} onMetric={state.setActiveMetric} stats={stats} isCloud={isCloud} />

      <StopDialog opened={state.showStopDialog} setOpened={state.setShowStopDialog} confirmStop={state.confirmStop} />
    </Stack>
  );
}

export default Processing;
