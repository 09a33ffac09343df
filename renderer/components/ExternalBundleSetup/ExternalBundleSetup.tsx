/**
 * The first-run set-up screens of the main window (the gate that shows them is
 * ExternalBundleGate): checking, choosing the packages, the download with its
 * progress, and a failure with Retry.
 */

import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import {
  Alert,
  Badge,
  Box,
  Button,
  Collapse,
  Group,
  Loader,
  Paper,
  Progress,
  ScrollArea,
  Stack,
  Switch,
  Text,
  Title,
  UnstyledButton,
} from '@mantine/core';
import { IconAlertTriangle, IconChevronDown, IconChevronRight } from '@tabler/icons-react';
import logoUrl from '../../assets/tavro-logo.png';
import { DragStrip } from '../shared/DragStrip';
import type { ExternalBundleState } from '../../hooks/useExternalBundle';
import type { DependencyPackageDef } from '../../frontendCommandBridge';
import { formatBytes, formatRate, percentLabel, ratesMirrored, stepLabel } from './setupProgress';
import { describeSetupError } from './setupError';
import { defaultSelection, missingHardware, packageBytes, splitInstallable } from './setupSelection';
import { getHardwareInfo, getInferenceBackend } from '../../frontendCommandBridge';
import { isWindowsPlatform, useGpuState, type GpuState } from '../../domains/gpu';
import { detectHardware } from '../../domains/processing/taskForm/taskFormRules';
import { ShowcaseBackdrop } from '../welcome/ShowcaseBackdrop';
import './externalBundleSetup.css';

const ThroughputChart = lazy(() => import('./ThroughputChart'));

function Heading({ text }: { text: string }) {
  return (
    <Stack gap="sm" align="flex-start">
      <img className="tavro-setup-logo" src={logoUrl} alt="Tavro" width={56} height={56} />
      <Title order={2}>{text}</Title>
    </Stack>
  );
}

export function SetupScreen({ bundle }: { bundle: ExternalBundleState }) {
  return (
    <div className="tavro-setup-layer" data-testid="external-bundle-setup" data-state={bundle.status}>
      <DragStrip />
      {bundle.status === 'missing' || bundle.status === 'incomplete' ? (
        <SelectionScreen bundle={bundle} />
      ) : (
        <div className="tavro-setup-centre">
          <Box w={560} maw="100%">
            {bundle.status === 'checking' && <CheckingScreen />}
            {bundle.status === 'error' && <ErrorScreen error={bundle.error} onRetry={() => void bundle.recheck()} />}
            {bundle.status === 'downloading' && <DownloadScreen bundle={bundle} />}
          </Box>
        </div>
      )}
    </div>
  );
}

function CheckingScreen() {
  return (
    <Stack gap="lg">
      <Heading text="Setting up" />
      <Group gap="xs">
        <Loader size="xs" />
        <Text c="dimmed">Checking resources...</Text>
      </Group>
    </Stack>
  );
}

function ErrorScreen({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  const { summary, details } = describeSetupError(error);
  const [open, setOpen] = useState(false);
  return (
    <Stack gap="lg">
      <Heading text="Download failed" />
      <Text c="red.4" style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }} data-testid="setup-error">
        {summary}
      </Text>
      {details && (
        <Stack gap={4}>
          <UnstyledButton onClick={() => setOpen((o) => !o)} aria-expanded={open}>
            <Group gap={6} wrap="nowrap">
              {open ? <IconChevronDown size={14} /> : <IconChevronRight size={14} />}
              <Text size="sm" c="dimmed">
                Details
              </Text>
            </Group>
          </UnstyledButton>
          <Collapse in={open}>
            <Text size="xs" c="dimmed" style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }} data-testid="setup-error-details">
              {details}
            </Text>
          </Collapse>
        </Stack>
      )}
      <Group>
        <Button size="lg" onClick={onRetry}>
          Retry
        </Button>
      </Group>
    </Stack>
  );
}

/** Whether the page runs on Linux (its platform or user-agent text says so). */
function isLinuxPlatform(): boolean {
  if (typeof navigator === 'undefined') return false;
  const text = `${navigator.platform ?? ''} ${navigator.userAgent ?? ''}`;
  return /linux/i.test(text) && !/android/i.test(text);
}

/** The machine's GPUs, detected once when the selection opens; null until known. */
function useMachine(): GpuState | null {
  const gpu = useGpuState();
  const [known, setKnown] = useState(false);
  useEffect(() => {
    let live = true;
    void detectHardware(getHardwareInfo, getInferenceBackend).finally(() => {
      if (live) setKnown(true);
    });
    return () => {
      live = false;
    };
  }, []);
  return known ? gpu : null;
}

function PackageGroup({
  title,
  action,
  onAction,
  packages,
  selected,
  onToggle,
  empty,
  showTier,
  recordedIds,
  unfit,
}: {
  title: string;
  action: string;
  onAction: () => void;
  packages: DependencyPackageDef[];
  selected: string[];
  onToggle: (id: string, on: boolean) => void;
  empty: string;
  showTier: boolean;
  recordedIds: string[];
  /** What each package needs that this machine lacks. */
  unfit: (p: DependencyPackageDef) => string | null;
}) {
  const [open, setOpen] = useState(true);
  return (
    <Paper withBorder p="sm" radius="md">
      <Group justify="space-between" wrap="nowrap">
        <UnstyledButton onClick={() => setOpen((o) => !o)} aria-expanded={open}>
          <Group gap={6} wrap="nowrap">
            {open ? <IconChevronDown size={16} /> : <IconChevronRight size={16} />}
            <Text fw={600}>{title}</Text>
          </Group>
        </UnstyledButton>
        <Button size="compact-xs" variant="light" onClick={onAction}>
          {action}
        </Button>
      </Group>
      <Collapse in={open}>
        <ScrollArea.Autosize mah={280} className="tavro-setup-list" mt="xs">
          {packages.length === 0 ? (
            <Text size="sm" c="dimmed">
              {empty}
            </Text>
          ) : (
            <Stack gap="xs">
              {packages.map((p) => {
                const needs = unfit(p);
                return (
                  <Group key={p.id} gap="sm" wrap="nowrap" align="flex-start" data-testid={`setup-package-${p.id}`}>
                    <Switch checked={selected.includes(p.id)} onChange={(e) => onToggle(p.id, e.currentTarget.checked)} aria-label={p.name} mt={2} />
                    <Box style={{ minWidth: 0 }}>
                      <Group gap={6}>
                        <Text size="sm" fw={500}>
                          {p.name}
                        </Text>
                        {showTier && (
                          <Badge size="xs" variant="light" color={p.required ? 'red' : p.recommended && !needs ? 'brand' : 'gray'}>
                            {p.required ? 'Required' : needs ? 'Not for this machine' : p.recommended ? 'Recommended' : 'Optional'}
                          </Badge>
                        )}
                        <Text size="xs" c="dimmed" data-testid="setup-package-size">
                          {formatBytes(packageBytes(p))}
                        </Text>
                        {recordedIds.includes(p.id) && (
                          <Badge size="xs" variant="outline" color="yellow">
                            Update
                          </Badge>
                        )}
                      </Group>
                      <Text size="xs" c="dimmed">
                        {p.description}
                      </Text>
                      {needs && (
                        <Text size="xs" c="yellow" data-testid="setup-package-needs">
                          Needs {needs}, which this machine does not have.
                        </Text>
                      )}
                    </Box>
                  </Group>
                );
              })}
            </Stack>
          )}
        </ScrollArea.Autosize>
      </Collapse>
    </Paper>
  );
}

function SelectionScreen({ bundle }: { bundle: ExternalBundleState }) {
  const { runtime, upstream, installable } = useMemo(() => splitInstallable(bundle.packages), [bundle.packages]);
  const machine = useMachine();
  const windows = isWindowsPlatform();
  const unfit = (p: DependencyPackageDef) => (machine ? missingHardware(p, machine, windows) : null);
  const usable = (p: DependencyPackageDef) => unfit(p) === null;
  const [selected, setSelected] = useState<string[]>([]);
  const installableKey = installable.map((p) => p.id).join('\n');
  useEffect(() => {
    if (machine) setSelected((current) => defaultSelection(current, installable, usable));
    // The selection follows the installable list and the machine, not each new array of them.
  }, [installableKey, machine]);
  const toggle = (id: string, on: boolean) =>
    setSelected((current) => (on ? (current.includes(id) ? current : [...current, id]) : current.filter((x) => x !== id)));
  const count = selected.length;
  const totalBytes = installable.filter((p) => selected.includes(p.id)).reduce((sum, p) => sum + packageBytes(p), 0);
  return (
    <>
      <div className="tavro-setup-content">
        <Stack gap="md" className="tavro-setup-scroll">
          <Heading text="Select resources to install" />
          <Text c="dimmed" size="sm">
            Choose runtime packages now. Upstream repos are optional and can be installed only when you need them.
          </Text>
          {isLinuxPlatform() && (
            <Alert variant="light" color="yellow" icon={<IconAlertTriangle size={16} />} data-testid="setup-linux-note">
              On Linux the runtime's programs are the maker's Windows builds: jobs that need its Python and VapourSynth will not run with it as
              downloaded. What needs only FFmpeg and Tavro itself (input facts, thumbnails, the queue, the hub, sign-in) works.
            </Alert>
          )}
          {bundle.packages.length === 0 || !machine ? (
            <Group gap="xs">
              <Loader size="xs" />
              <Text size="sm">Loading package options...</Text>
            </Group>
          ) : (
            <>
              <PackageGroup
                title="Runtime packages"
                action="Select runtime defaults"
                onAction={() => setSelected((current) => [...current, ...runtime.filter(usable).map((p) => p.id).filter((id) => !current.includes(id))])}
                packages={runtime}
                selected={selected}
                onToggle={toggle}
                empty="No pending runtime packages."
                showTier
                recordedIds={bundle.recordedIds}
                unfit={unfit}
              />
              <PackageGroup
                title="Upstream repos"
                action="Clear optional repos"
                onAction={() => setSelected((current) => current.filter((id) => !upstream.some((p) => p.id === id && !p.required)))}
                packages={upstream}
                selected={selected}
                onToggle={toggle}
                empty="No pending upstream repo packages."
                showTier={false}
                recordedIds={bundle.recordedIds}
                unfit={unfit}
              />
            </>
          )}
        </Stack>
        <Group justify="space-between" className="tavro-setup-footer">
          <Text size="sm" c="dimmed" data-testid="setup-selection-count">
            {count === 0
              ? 'Select at least one package to continue'
              : `${count} ${count === 1 ? 'package' : 'packages'} selected, about ${formatBytes(totalBytes)} to download`}
          </Text>
          <Group gap="xs">
            <Button variant="default" onClick={() => void bundle.recheck()}>
              Refresh
            </Button>
            <Button disabled={count === 0} onClick={() => void bundle.startDownload(selected)}>
              Install selected
            </Button>
          </Group>
        </Group>
      </div>
      <div className="tavro-setup-divider" aria-hidden="true" />
      <div className="tavro-setup-showcase" aria-hidden="true">
        <ShowcaseBackdrop />
      </div>
    </>
  );
}

function DownloadScreen({ bundle }: { bundle: ExternalBundleState }) {
  const { progress, percent, throughput } = bundle;
  const mirrored = ratesMirrored(throughput);
  const last = throughput[throughput.length - 1];
  const active = progress !== null && progress.phase === 'downloading';
  return (
    <Stack gap="lg">
      <Heading text="Downloading resources" />
      <Text c="dimmed">Tavro is preparing your runtime for AI Inference.</Text>
      <Paper withBorder p="md" radius="md">
        <Stack gap="sm">
          <Group justify="space-between">
            <Text fw={600}>Progress</Text>
            <Text fw={600} data-testid="setup-percent">
              {percentLabel(percent)}
            </Text>
          </Group>
          <Progress value={Math.min(100, Math.max(0, percent))} animated data-testid="setup-progress-bar" aria-label="Progress" />
          <Group gap="xs">
            <Loader size="xs" />
            <Text size="sm" data-testid="setup-step">
              {stepLabel(progress)}
            </Text>
          </Group>
          <Paper withBorder p="sm" radius="sm">
            <Group justify="space-between" mb={4}>
              <Text size="xs" fw={600}>
                {mirrored ? 'Read/write throughput (MB/s)' : 'Read and write throughput (MB/s)'}
              </Text>
              <Text size="xs" c="dimmed">
                {!active
                  ? 'No active transfer'
                  : mirrored
                    ? `Read/Write ${formatRate(last?.read ?? 0)}`
                    : `Read ${formatRate(last?.read ?? 0)} | Write ${formatRate(last?.write ?? 0)}`}
              </Text>
            </Group>
            <Suspense fallback={<Box h={90} />}>
              <ThroughputChart samples={throughput} mirrored={mirrored} />
            </Suspense>
            <Text size="xs" c="dimmed" mt={4}>
              Rates are sampled from installer progress events and are approximate. During streamed downloads, read and write can mirror each other.
            </Text>
          </Paper>
          {progress?.message ? <Text size="sm">{progress.message}</Text> : null}
          <Group gap="lg">
            <Text size="xs" c="dimmed">
              Package: {progress?.package_id ?? 'preparing'}
            </Text>
            <Text size="xs" c="dimmed">
              Dependency: {progress?.dependency_id ?? 'pending'}
            </Text>
          </Group>
        </Stack>
      </Paper>
    </Stack>
  );
}
