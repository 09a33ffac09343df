/**
 * Stand-ins for the services outside the application that cloud jobs talk
 * to, at the client seams: the maker's control plane behind `fetch` and the
 * backend database behind the shared database client.
 */

import { getFunctionName } from 'convex/server';
import { vi } from 'vitest';

export const BASE = 'https://control.test';

export interface SeenRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  authorization: string | null;
  body: unknown;
}

type Reply = { status: number; body: unknown } | Error;
type Route = (request: SeenRequest) => Reply;

/** A token whose claims say it expires at `expSeconds` (epoch seconds). */
export function makeToken(sub: string, expSeconds: number, tag = 'a'): string {
  const b64 = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url');
  return `${b64({ alg: 'none' })}.${b64({ sub, exp: expSeconds, tag })}.sig`;
}

export function createFakeControlPlane() {
  const requests: SeenRequest[] = [];
  const routes = new Map<string, Route>();
  let jobStatusRound = 0;
  const plane = {
    requests,
    routes,
    /** The record that the n-th job-status read (from 0) answers, by round and elapsed fake time. */
    jobRecords: (_round: number): Reply => ({ status: 200, body: { status: 'running' } }),
    intent: { jobId: 'J', inputKey: 'inputs/abc', uploadRequired: true, uploadUrl: 'https://r2.test/put/in?X-Amz-Signature=upsecret' } as unknown,
    paths: (path: string) => requests.filter((r) => r.path === path),
    fetch: vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      const url = new URL(String(input));
      const headers = new Headers(init.headers);
      const request: SeenRequest = {
        method: init.method ?? 'GET',
        path: url.pathname,
        query: url.searchParams,
        authorization: headers.get('Authorization'),
        body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
      };
      requests.push(request);
      const route = routes.get(`${request.method} ${request.path}`);
      const reply: Reply = route ? route(request) : { status: 404, body: 'no route' };
      if (reply instanceof Error) throw reply;
      const text = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
      return new Response(text, { status: reply.status, statusText: reply.status === 200 ? 'OK' : 'Error' });
    }),
  };
  routes.set('POST /api/create-job-intent', () => ({ status: 200, body: plane.intent }));
  routes.set('POST /api/process', () => ({ status: 200, body: { ok: true } }));
  routes.set('GET /api/job-status', () => plane.jobRecords(jobStatusRound++));
  routes.set('GET /api/download-url', () => ({ status: 200, body: { downloadUrl: 'https://r2.test/get/out?X-Amz-Signature=downsecret' } }));
  routes.set('POST /api/cancel-job', () => ({ status: 200, body: { cancelled: true, cancelRequested: true } }));
  vi.stubGlobal('fetch', plane.fetch);
  return plane;
}

export type FakeControlPlane = ReturnType<typeof createFakeControlPlane>;

/** The backend database: job records by id, the calls made, and failures to inject per function name. */
export const fakeDatabase = {
  records: new Map<string, unknown>(),
  benchmarks: new Map<string, unknown>(),
  calls: [] as { name: string; args: Record<string, unknown>; token: string | null }[],
  failures: new Map<string, number>(),
  token: null as string | null,
  reset() {
    this.records.clear();
    this.benchmarks.clear();
    this.calls = [];
    this.failures.clear();
    this.token = null;
  },
  writes(name = 'jobs:updateJobStatus') {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  },
  run(reference: unknown, args: Record<string, unknown>): unknown {
    const name = getFunctionName(reference as never);
    this.calls.push({ name, args, token: this.token });
    const failing = this.failures.get(name) ?? 0;
    if (failing > 0) {
      this.failures.set(name, failing - 1);
      throw new Error(`[CONVEX] ${name} refused\nServer Error`);
    }
    if (name === 'jobs:getJob') return this.records.get(String(args.jobId)) ?? null;
    if (name === 'benchmarks:getCloudBenchmark') return this.benchmarks.get(JSON.stringify(args)) ?? null;
    return null;
  },
};

/** The module that replaces the shared database client in tests (vi.mock). */
export async function fakeConvexClientModule() {
  const { anyApi } = await import('convex/server');
  const client = {
    query: async (reference: unknown, args: Record<string, unknown>) => fakeDatabase.run(reference, args),
    mutation: async (reference: unknown, args: Record<string, unknown>) => fakeDatabase.run(reference, args),
    setAuth: (token: string) => {
      fakeDatabase.token = token;
    },
    clearAuth: () => {
      fakeDatabase.token = null;
    },
  };
  let tokenSource: () => string | null = () => null;
  return {
    convexClient: () => client,
    setSessionTokenSource: (source: () => string | null) => {
      tokenSource = source;
    },
    syncConvexClientAuth: () => {
      fakeDatabase.token = tokenSource();
    },
    api: anyApi,
  };
}
