/**
 * The runtime packages: each catalog package with its size, one-at-a-time
 * install and removal, "Install Recommended", the readiness status, the
 * progress of a running install and the last failure.
 */

import { memo, useEffect, useMemo } from 'react';
import { Alert, Badge, Box, Button, Group, Loader, Paper, Progress, Stack, Text, Title } from '@mantine/core';
import {
  clearDependencyError,
  dependencyState,
  getDependencyState,
  installDependencyPackages,
  refreshDependencies,
  uninstallDependencyPackages,
} from './dependencyStore';
import { useStore } from '../../utils/useStore';
import { usePageIdle } from '../../hooks/usePageIdle';
import type { DependencyPackageDef } from '../../frontendCommandBridge';

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

export function formatPackageSize(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  if (bytes >= MIB) return `${Math.round(bytes / MIB)} MB`;
  return `${Math.max(1, Math.round(bytes / KIB))} KB`;
}

export function packageSize(p: DependencyPackageDef): number {
  return p.dependencies.reduce((sum, d) => sum + (d.sizeEstimate || 0), 0);
}

/** The ids "Install Recommended" installs: pending recommended or required packages, in listing order. */
export function recommendedIds(packages: DependencyPackageDef[]): string[] {
  return packages.filter((p) => !p.disabled && !p.installed && (p.recommended || p.required)).map((p) => p.id);
}

/** The cards drawn with the page's first frame (more than a full-height window shows); the rest follow once the page is idle. */
const FIRST_CARDS = 12;
/**
 * A card out of view is laid out and painted only once it scrolls near the view: the page's first
 * frame draws the cards it shows, and the rest keep their last (or guessed) height meanwhile.
 */
const CARD_OUT_OF_VIEW = { contentVisibility: 'auto', containIntrinsicSize: 'auto 96px' } as const;

/** One package's card; drawn again only when its package record, or whether the panel is busy, changes. */
const PackageCard = memo(function PackageCard({ p, loading }: { p: DependencyPackageDef; loading: boolean }) {
  let button;
  if (p.disabled) {
    button = (
      <Button size="xs" variant="default" disabled>
        Disabled
      </Button>
    );
  } else if (p.installed) {
    button = (
      <Button size="xs" variant="light" color="red" disabled={p.required || loading} onClick={() => void uninstallDependencyPackages([p.id])}>
        Uninstall
      </Button>
    );
  } else {
    button = (
      <Button size="xs" disabled={loading} onClick={() => void installDependencyPackages([p.id])}>
        Install
      </Button>
    );
  }
  return (
    <Paper withBorder p="sm" radius="md" style={CARD_OUT_OF_VIEW} data-testid={`dependency-package-${p.id}`} data-installed={p.installed}>
      <Group justify="space-between" wrap="nowrap" align="flex-start">
        <Box style={{ minWidth: 0 }}>
          <Group gap={6}>
            <Text fw={600} size="sm">
              {p.name}
            </Text>
            <Text size="xs" c="dimmed" ff="monospace">
              {p.id}
            </Text>
            {p.installed && (
              <Badge size="xs" color="green" variant="light">
                Installed
              </Badge>
            )}
          </Group>
          <Text size="xs" c="dimmed">
            {p.description}
          </Text>
          <Group gap="md" mt={4}>
            <Text size="xs">{formatPackageSize(packageSize(p))}</Text>
            <Text size="xs">{p.dependencies.length} dependencies</Text>
          </Group>
        </Box>
        {/* The action keeps its whole label; the text beside it wraps instead. */}
        <Box style={{ flexShrink: 0 }}>{button}</Box>
      </Group>
    </Paper>
  );
});

/**
 * Asks for the listing and the status when the panel opens. With a listing already known (the task
 * screens ask for it at start) the panel draws that one first and asks anew once its first frame is
 * shown: the asking marks the panel busy, which would otherwise draw every card a second time
 * before the first frame.
 */
function useRefreshOnOpen(): void {
  useEffect(() => {
    if (!getDependencyState().listed) {
      void refreshDependencies();
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => void refreshDependencies(), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
}

export function DependencyManagerPanel({ compact = false, showHeading = true }: { compact?: boolean; showHeading?: boolean }) {
  // Each field followed on its own: the store's other records (the listing on its way, the progress
  // listener) change without anything to draw.
  const packages = useStore(dependencyState, (state) => state.packages);
  const status = useStore(dependencyState, (state) => state.status);
  const progress = useStore(dependencyState, (state) => state.progress);
  const loading = useStore(dependencyState, (state) => state.loading);
  const error = useStore(dependencyState, (state) => state.error);
  useRefreshOnOpen();
  const recommended = useMemo(() => recommendedIds(packages), [packages]);
  const idle = usePageIdle();
  const drawn = idle ? packages : packages.slice(0, FIRST_CARDS);

  return (
    <Box
      data-testid="dependency-panel"
      p={compact ? 0 : 'lg'}
      h={compact ? undefined : '100%'}
      style={compact ? undefined : { overflow: 'auto', background: 'var(--mantine-color-body)' }}
    >
      <Stack gap="md">
        <Group justify="space-between" align="flex-start" wrap="nowrap">
          <Box>
            {showHeading && <Title order={compact ? 3 : 2}>Dependencies</Title>}
            <Text size="sm" c="dimmed">
              Install runtime packages on demand instead of downloading one monolithic bundle.
            </Text>
          </Box>
          <Group gap="xs" wrap="nowrap" style={{ flexShrink: 0 }}>
            <Button
              variant="default"
              size="xs"
              onClick={() => {
                clearDependencyError();
                void refreshDependencies();
              }}
            >
              Refresh
            </Button>
            <Button size="xs" disabled={loading || recommended.length === 0} onClick={() => void installDependencyPackages(recommended)}>
              Install Recommended
            </Button>
          </Group>
        </Group>
        {status && (
          <Paper p="sm" radius="md" bg={status.status === 'ready' ? 'var(--mantine-color-green-light)' : 'var(--mantine-color-yellow-light)'} data-testid="dependency-status">
            <Group gap="lg">
              <Text size="sm">Status: {status.status}</Text>
              <Text size="sm">Installed packages: {status.installedPackages.length}</Text>
            </Group>
          </Paper>
        )}
        {progress && (
          <Paper withBorder p="sm" radius="md" data-testid="dependency-progress">
            <Text size="sm">{progress.message}</Text>
            <Progress
              mt={6}
              value={(Math.min(progress.current, progress.total) / Math.max(1, progress.total)) * 100}
              aria-label="Install progress"
            />
            <Text size="xs" c="dimmed" mt={4}>
              {progress.current} / {progress.total} packages
            </Text>
          </Paper>
        )}
        {error && (
          <Alert color="red" variant="light" data-testid="dependency-error">
            <Text size="sm" style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>
              {error}
            </Text>
          </Alert>
        )}
        {loading && packages.length === 0 ? (
          <Group gap="xs">
            <Loader size="xs" />
            <Text size="sm">Loading package catalog...</Text>
          </Group>
        ) : (
          <Stack gap="xs">
            {drawn.map((p) => (
              <PackageCard key={p.id} p={p} loading={loading} />
            ))}
          </Stack>
        )}
      </Stack>
    </Box>
  );
}
