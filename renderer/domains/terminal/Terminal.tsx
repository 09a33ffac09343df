import { ActionIcon, Group, Text, Tooltip } from '@mantine/core';
import { IconChevronDown, IconChevronUp, IconTrash } from '@tabler/icons-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { ReadableStore } from '../../utils/useStore';
import { clearTerminalLogs, getTerminalLogs, subscribeTerminal } from './terminalStore';
import { TerminalProcessingSummary } from './TerminalProcessingSummary';
import { getLogColor, isAtEnd, type RunItem, type RunProgress } from './terminalRules';

/** Delay after opening before the list is brought to its end, so that it is laid out. */
const OPEN_SCROLL_DELAY_MS = 50;

export interface TerminalProps {
  /** The docked terminal under the main content, which the user opens and closes; else the always open page. */
  isMinimized?: boolean;
  /** The queue's items, for the run state and the summary. */
  items: readonly RunItem[];
  /** The running item's progress, followed while the view is open. */
  progress: ReadableStore<RunProgress>;
}

/** The run log with the queue's summary: the terminal page or the docked terminal. */
export function Terminal({ isMinimized = false, items, progress: progressSource }: TerminalProps) {
  const [open, setOpen] = useState(!isMinimized);
  const [logs, setLogs] = useState<readonly string[]>(() => (isMinimized ? [] : getTerminalLogs()));
  const [progress, setProgress] = useState<RunProgress>(() => progressSource.get());
  const [following, setFollowingState] = useState(true);
  const followingRef = useRef(true);
  // Whether the list sat at its end just before the latest entries were laid out.
  const wasAtEndRef = useRef(true);
  const listRef = useRef<HTMLDivElement>(null);

  const setFollowing = useCallback((value: boolean) => {
    followingRef.current = value;
    setFollowingState(value);
  }, []);

  const scrollToEnd = useCallback(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, []);

  // Switching from docked to page mode opens the view; the reverse leaves it as it is.
  useEffect(() => {
    if (!isMinimized) setOpen(true);
  }, [isMinimized]);

  // While open, follow the log and the progress; while closed keep the last copy.
  useEffect(() => {
    if (!open) return;
    wasAtEndRef.current = true;
    setLogs(getTerminalLogs());
    setProgress(progressSource.get());
    const stopLogs = subscribeTerminal((next) => {
      const list = listRef.current;
      wasAtEndRef.current = list ? isAtEnd(list) : true;
      setLogs(next);
    });
    const stopProgress = progressSource.subscribe(setProgress);
    return () => {
      stopLogs();
      stopProgress();
    };
  }, [open, progressSource]);

  // Opening: follow, and bring the list to its end once it is laid out.
  useEffect(() => {
    if (!open) return;
    setFollowing(true);
    const timer = setTimeout(scrollToEnd, OPEN_SCROLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, scrollToEnd, setFollowing]);

  // New entries keep the list at its end when it sat there before they arrived.
  useLayoutEffect(() => {
    if (!open || !followingRef.current || !wasAtEndRef.current) return;
    const frame = requestAnimationFrame(scrollToEnd);
    return () => cancelAnimationFrame(frame);
  }, [logs, open, scrollToEnd]);

  const onScroll = () => {
    const list = listRef.current;
    if (list) setFollowing(isAtEnd(list));
  };

  const jumpToLatest = () => {
    setFollowing(true);
    scrollToEnd();
  };

  const clear = () => {
    setLogs([]);
    clearTerminalLogs();
    setFollowing(true);
    if (listRef.current) listRef.current.scrollTop = 0;
  };

  const running = items.some((item) => item.status === 'processing');

  return (
    <section
      className="tavro-terminal"
      data-open={open}
      data-docked={isMinimized}
      data-testid={isMinimized ? 'docked-terminal' : 'terminal-page'}
      aria-label="Terminal"
    >
      <Group className="tavro-terminal-header" justify="space-between" wrap="nowrap" px="md">
        <Group gap="sm" wrap="nowrap">
          <Text size="sm" fw={600}>
            Terminal
          </Text>
          {running ? (
            <Text size="xs" fw={500} className="tavro-shimmer" data-testid="terminal-run-state">
              Processing
            </Text>
          ) : (
            <Text size="xs" ff="monospace" c="dimmed" data-testid="terminal-run-state">
              Idle
            </Text>
          )}
        </Group>
        <Group gap={4} wrap="nowrap">
          {open && !following && (
            <Tooltip label="Jump to latest log" openDelay={300}>
              <ActionIcon variant="subtle" color="gray" size="sm" onClick={jumpToLatest} aria-label="Jump to latest log">
                <IconChevronDown size={16} stroke={1.6} />
              </ActionIcon>
            </Tooltip>
          )}
          {open && (
            <Tooltip label="Clear" openDelay={300}>
              <ActionIcon variant="subtle" color="gray" size="sm" onClick={clear} aria-label="Clear">
                <IconTrash size={15} stroke={1.6} />
              </ActionIcon>
            </Tooltip>
          )}
          {isMinimized && (
            <ActionIcon
              variant="subtle"
              color="gray"
              size="sm"
              onClick={() => setOpen((value) => !value)}
              aria-label={open ? 'Close terminal' : 'Open terminal'}
              aria-expanded={open}
            >
              {open ? <IconChevronDown size={16} stroke={1.6} /> : <IconChevronUp size={16} stroke={1.6} />}
            </ActionIcon>
          )}
        </Group>
      </Group>
      {open && (
        <>
          <TerminalProcessingSummary items={items} progress={progress} logCount={logs.length} />
          <div className="tavro-terminal-list" ref={listRef} onScroll={onScroll} data-testid="event-log" role="log">
            {logs.length === 0 ? (
              <Text size="xs" c="dimmed" ff="monospace" className="tavro-terminal-empty">
                No logs yet...
              </Text>
            ) : (
              logs.map((entry, index) => (
                <div key={index} className="tavro-terminal-entry" style={{ color: getLogColor(entry) }}>
                  {entry}
                </div>
              ))
            )}
          </div>
        </>
      )}
    </section>
  );
}
