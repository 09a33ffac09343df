/**
 * What one read of a job record tells the user: a new status (terminal line
 * and stage), a new log line, and new statistics. Each is told once.
 */

import { appendTerminalLog } from '../../terminal/terminalStore';
import { emitProcessingStage, emitProcessingStats } from './cloudEvents';
import { snapshotKey, stageForStatus, statsPayload, type CloudJobFields } from './cloudJobRecord';
import { redactUrlQueries } from './redaction';

/** Reports a record's changes since the last call; answers whether its status changed. */
export type CloudRecordReporter = (fields: CloudJobFields, progress?: number) => boolean;

export function createCloudRecordReporter(jobId: string): CloudRecordReporter {
  let lastStatus = '';
  let lastLog = '';
  let lastKey = '';
  return (fields, progress = fields.progress) => {
    let statusChanged = false;
    if (fields.status !== '' && fields.status !== lastStatus) {
      lastStatus = fields.status;
      statusChanged = true;
      appendTerminalLog(`[Cloud] status: ${fields.status}`);
      const stage = stageForStatus(fields);
      if (stage) emitProcessingStage(stage);
    }
    if (fields.lastLog && fields.lastLog !== lastLog) {
      lastLog = fields.lastLog;
      appendTerminalLog(`[job] ${redactUrlQueries(fields.lastLog)}`);
    }
    const key = snapshotKey(fields);
    if (key !== lastKey) {
      lastKey = key;
      const payload = statsPayload(jobId, fields, progress);
      if (payload) emitProcessingStats(payload);
    }
    return statusChanged;
  };
}
