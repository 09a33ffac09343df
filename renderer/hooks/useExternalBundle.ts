/**
 * The first-run set-up screen's state: whether the runtime is ready, the
 * installable packages, a running install with its progress, and the last
 * failure. The package listing is the dependency store's; the status and the
 * install are asked of the dependency manager directly, and its
 * "dep-install-progress" events followed for as long as the screen is mounted.
 */

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { checkDependencyStatus, installPackages, onDependencyInstallProgress, type DependencyPackageDef } from '../frontendCommandBridge';
import { dependencyState, listDependencyPackages } from '../domains/dependencies/dependencyStore';
import { useStore } from '../utils/useStore';
import {
  isBlockedPackageId,
  normalizeProgress,
  rawPercent,
  ThroughputSampler,
  type DownloadProgress,
  type ThroughputSample,
} from '../domains/dependencies/installProgress';
import { failureText } from '../utils/failureText';

export type ExternalResourceStatus = 'checking' | 'ready' | 'missing' | 'incomplete' | 'downloading' | 'error';

export interface ExternalBundleState {
  status: ExternalResourceStatus;
  progress: DownloadProgress | null;
  error: string | null;
  packages: DependencyPackageDef[];
  /** Ids the dependency manager has a record of, current or not. */
  recordedIds: string[];
  /** The highest percentage of the running install; 0 outside an install. */
  percent: number;
  throughput: ThroughputSample[];
  startDownload: (packageIds?: string[]) => Promise<void>;
  recheck: () => Promise<void>;
}

function visible(packages: DependencyPackageDef[]): DependencyPackageDef[] {
  return packages.filter((p) => !isBlockedPackageId(p.id));
}

/** The readiness the dependency manager's status stands for on this screen. */
export function gateStatusOf(status: string): ExternalResourceStatus {
  if (status === 'ready' || status === 'outdated') return 'ready';
  if (status === 'missing') return 'missing';
  return 'incomplete';
}

/** The ids to install: the given ones, else every pending required or recommended package. */
export function idsToInstall(packages: DependencyPackageDef[], given?: string[]): string[] {
  const chosen =
    given && given.length > 0
      ? given.filter((id) => id !== '')
      : packages.filter((p) => !p.installed && !p.disabled && (p.required || p.recommended)).map((p) => p.id);
  return [...new Set(chosen)].filter((id) => !isBlockedPackageId(id));
}

export function useExternalBundle(): ExternalBundleState {
  const [status, setStatus] = useState<ExternalResourceStatus>('checking');
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const listed = useStore(dependencyState, (state) => state.packages);
  const packages = useMemo(() => visible(listed), [listed]);
  const [recordedIds, setRecordedIds] = useState<string[]>([]);
  const [percent, setPercent] = useState(0);
  const [throughput, setThroughput] = useState<ThroughputSample[]>([]);
  const installing = useRef(false);
  const statusRef = useRef(status);
  statusRef.current = status;
  const sampler = useRef(new ThroughputSampler());
  const mounted = useRef(true);

  const recheck = useCallback(async () => {
    setStatus('checking');
    setError(null);
    try {
      const [dependencyStatus] = await Promise.all([checkDependencyStatus(), listDependencyPackages()]);
      if (!mounted.current) return;
      setRecordedIds(dependencyStatus.installedPackages ?? []);
      setStatus(gateStatusOf(dependencyStatus.status));
    } catch (failure) {
      if (!mounted.current) return;
      setError(failureText(failure));
      setStatus('error');
    }
  }, []);

  const startDownload = useCallback(
    async (packageIds?: string[]) => {
      if (installing.current) return;
      installing.current = true;
      setStatus('downloading');
      setError(null);
      setProgress(null);
      try {
        const ids = idsToInstall(visible(await listDependencyPackages()), packageIds);
        if (ids.length === 0) {
          installing.current = false;
          await recheck();
          return;
        }
        await installPackages(ids);
        await listDependencyPackages(true);
        setStatus('ready');
      } catch (failure) {
        setError(failureText(failure));
        setStatus('error');
      } finally {
        installing.current = false;
      }
    },
    [recheck],
  );

  // The check on mount, and the progress listener for the whole life of the screen.
  useEffect(() => {
    mounted.current = true;
    let unlisten: (() => void) | undefined;
    let gone = false;
    onDependencyInstallProgress((payload) => {
      const next = normalizeProgress(payload);
      if (next.phase === 'complete') {
        setProgress(null);
        setStatus('ready');
        return;
      }
      setProgress(next);
    })
      .then((stop) => {
        if (gone) stop();
        else unlisten = stop;
      })
      .catch((failure: unknown) => console.warn('[ExternalBundleSetup] Progress events unavailable:', failure));
    void recheck();
    return () => {
      gone = true;
      mounted.current = false;
      unlisten?.();
    };
  }, [recheck]);

  // The shown percentage never goes back during an install, and the throughput follows each event.
  useEffect(() => {
    if (status !== 'downloading') {
      setPercent(0);
      sampler.current.reset();
      setThroughput([]);
      return;
    }
    if (!progress) return;
    setPercent((before) => Math.max(before, rawPercent(progress)));
    if (sampler.current.observe(progress, performance.now())) setThroughput(sampler.current.samples());
  }, [progress, status]);

  return { status, progress, error, packages, recordedIds, percent, throughput, startDownload, recheck };
}
