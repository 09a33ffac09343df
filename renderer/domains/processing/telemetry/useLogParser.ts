/** Installs the listeners of the back end's log, stage and statistics events and feeds the parser. */

import { useEffect, useRef } from 'react';
import type { EventName, ShellEvents } from '../../../bridge/events';
import { getShellApi, listenEvent, type Unlisten } from '../../../services/shell';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { FORCED_STAGES, LogParser, type LogParserTarget } from './logParser';
import type { ProcessingStage } from './records';
import { startStatsMonitoring } from '../../../bridge/processingCommands';

export function useLogParser(target: LogParserTarget, resetToken: unknown): LogParser {
  const targetRef = useRef(target);
  targetRef.current = target;
  const parserRef = useRef<LogParser | null>(null);
  if (parserRef.current === null) {
    // The parser reads the current callbacks through the reference, so the listeners are installed once.
    const forward: LogParserTarget = {
      pushStats: (patch) => targetRef.current.pushStats(patch),
      pushStage: (stage) => targetRef.current.pushStage(stage),
      pushFps: (fps) => targetRef.current.pushFps(fps),
      setCurrentFrame: (frame) => targetRef.current.setCurrentFrame(frame),
      setTotalFrames: (total) => targetRef.current.setTotalFrames(total),
      setActiveCloudJobId: (jobId) => targetRef.current.setActiveCloudJobId(jobId),
      get statsRef() {
        return targetRef.current.statsRef;
      },
      get currentItemRef() {
        return targetRef.current.currentItemRef;
      },
      get latestProgressRef() {
        return targetRef.current.latestProgressRef;
      },
      get lastEtaUpdateRef() {
        return targetRef.current.lastEtaUpdateRef;
      },
      get latestFpsRef() {
        return targetRef.current.latestFpsRef;
      },
    };
    parserRef.current = new LogParser(forward);
  }
  const parser = parserRef.current;

  // Each new item starts the stage gate again.
  useEffect(() => parser.resetStage(), [parser, resetToken]);

  useEffect(() => {
    if (!getShellApi()) return;
    let active = true;
    const handles: Unlisten[] = [];
    const listen = <N extends EventName>(name: N, handler: (payload: ShellEvents[N]) => void) => {
      listenEvent(name, ({ payload }) => {
        if (active) handler(payload);
      })
        .then((stop) => (active ? handles.push(stop) : stop()))
        .catch((error: unknown) => console.error(`[useLogParser] Failed to listen to ${name}:`, error));
    };
    listen('ffmpeg-log', (payload) => {
      if (typeof payload === 'string' && payload !== '') appendTerminalLog(payload);
      parser.handlePayload(payload);
    });
    const onBuild = (payload: unknown) => {
      appendTerminalLog(`[trtexec] ${String(payload)}`);
      parser.advanceStage('building');
    };
    listen('engine-build-stdout', onBuild);
    listen('engine-build-stderr', onBuild);
    listen('processing-stage', (payload) => {
      if (typeof payload === 'string' && FORCED_STAGES.includes(payload)) parser.forceStage(payload as ProcessingStage);
    });
    listen('processing-stats', (payload) => parser.handleStats(payload));
    listen('python-log', (payload) => {
      if (typeof payload === 'string' && payload !== '') appendTerminalLog(payload);
      parser.handlePayload(payload);
    });
    listen('vspipe-log', (payload) => parser.handleVspipeLog(payload));
    listen('processing-log', (payload) => parser.handlePayload(payload));
    listen('ffmpeg-progress', (payload) => parser.handlePayload(payload));
    listen('close', () => targetRef.current.pushStats({ eta: null }));
    startStatsMonitoring().catch((error: unknown) =>
      console.error('[useLogParser] Failed to start stats monitoring:', error),
    );
    return () => {
      active = false;
      for (const stop of handles) stop();
    };
  }, [parser]);

  return parser;
}
