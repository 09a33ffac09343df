/**
 * Reads a cloud job's record: the control plane first; when it cannot answer,
 * the backend database for that round. The first fall-back of a run leaves
 * one line in the terminal.
 */

import { appendTerminalLog } from '../../terminal/terminalStore';
import { getJobFromDatabase } from './cloudDatabase';
import { isRecordObject, type CloudJobSnapshot } from './cloudJobRecord';
import { controlPlaneRequest, jobQuery, refusalText } from './controlPlane';
import { failureMessage } from './redaction';

/** One per run or reconnection: whether the fall-back line was written. */
export interface FallbackNotice {
  shown: boolean;
}

const MISSING_JOB_STATUS_LINE =
  '[Cloud] tavro-web is missing /api/job-status. Falling back to direct Convex polling; redeploy tavro-web to restore authoritative telemetry.';

function notice(state: FallbackNotice, line: string): void {
  if (state.shown) return;
  state.shown = true;
  appendTerminalLog(line);
}

const pollingFailedLine = (message: string) =>
  `[Cloud] job-status polling failed; falling back to direct Convex polling (${message})`;

/** The record, or null when there is none; an error of the database read is passed on. */
export async function readAuthoritativeCloudJob(jobId: string, state: FallbackNotice): Promise<CloudJobSnapshot | null> {
  try {
    const answer = await controlPlaneRequest('GET', jobQuery('/api/job-status', jobId));
    if (answer.ok) {
      let body: unknown;
      try {
        body = JSON.parse(answer.text);
      } catch (error) {
        throw new Error(`job-status answer is not JSON: ${failureMessage(error)}`);
      }
      return isRecordObject(body) ? body : null;
    }
    if (answer.status === 404) {
      if (!answer.text.includes('job_not_found')) notice(state, MISSING_JOB_STATUS_LINE);
    } else if (answer.status === 401 || answer.status === 403) {
      notice(state, pollingFailedLine(failureMessage(refusalText('job-status', answer))));
    }
  } catch (error) {
    notice(state, pollingFailedLine(failureMessage(error)));
  }
  return getJobFromDatabase(jobId);
}
