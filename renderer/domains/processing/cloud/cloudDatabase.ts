/**
 * The cloud job and benchmark functions of the backend database, through the
 * shared client. The client takes the session's current ID token before every
 * call, so a long job keeps reading with a fresh token.
 */

import { api, convexClient, syncConvexClientAuth } from '../../backendDatabase/convexClient';
import { isRecordObject, type CloudJobSnapshot } from './cloudJobRecord';

// Function references of the database are typed loosely: the database is outside this build.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const fn = (reference: unknown) => reference as any;

export async function getJobFromDatabase(jobId: string): Promise<CloudJobSnapshot | null> {
  syncConvexClientAuth();
  const value: unknown = await convexClient().query(fn(api.jobs.getJob), { jobId });
  return isRecordObject(value) ? value : null;
}

export interface JobStatusWrite {
  jobId: string;
  status: string;
  cancelRequested?: true;
  userId?: string;
}

export async function writeJobStatus(args: JobStatusWrite): Promise<void> {
  syncConvexClientAuth();
  await convexClient().mutation(fn(api.jobs.updateJobStatus), { ...args });
}

export async function recordCloudBenchmarkInDatabase(args: { modelId: string; gpuType: string; resolution: string; avgFps: number }): Promise<void> {
  syncConvexClientAuth();
  await convexClient().mutation(fn(api.benchmarks.recordCloudBenchmark), args);
}

export async function getCloudBenchmarkFromDatabase(args: { modelId: string; gpuType: string; resolution: string }): Promise<unknown> {
  syncConvexClientAuth();
  return convexClient().query(fn(api.benchmarks.getCloudBenchmark), args);
}

export const DATABASE_WRITE_ATTEMPTS = 3;
const RETRY_DELAYS_MS = [300, 600];

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Up to three attempts, 300 ms and then 600 ms apart; the last failure is passed on. */
export async function withDatabaseRetries<T>(name: string, action: () => Promise<T>): Promise<T> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await action();
    } catch (error) {
      if (attempt >= DATABASE_WRITE_ATTEMPTS) throw error;
      const delay = RETRY_DELAYS_MS[attempt - 1]!;
      console.warn(`[CloudExecutor] ${name} attempt ${attempt}/${DATABASE_WRITE_ATTEMPTS} failed; retrying in ${delay}ms`);
      await sleep(delay);
    }
  }
}
