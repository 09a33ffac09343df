// Loopback stand-ins of the services a cloud job talks to: the maker's control plane (its cloud job
// paths) and the object storage behind its presigned URLs, on one HTTPS server with the loopback
// host's test certificate, plus the backend database's job functions, which the test answers in the
// page. The "cloud worker" is played here too: a started job runs until the test lets it complete,
// and its output is the uploaded input with a header line in front.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer, request } from 'node:https';
import { dirname, join } from 'node:path';
import { DATABASE } from './userDatabase.mjs';

export const CONTROL_PLANE = 'https://tavro.app';

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'Content-Type, Authorization, Convex-Client',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
};

export async function startCloudFake(host) {
  const state = host.caFile ? dirname(host.caFile) : null;
  const ca = readFileSync(host.caFile);
  const inputs = new Map(); // digest -> bytes
  const jobs = new Map(); // job id -> record and what the worker knows
  const seen = []; // { method, path, jobId (of the query), authorization }
  const databaseCalls = [];
  let next = 1;

  const record = (job) => ({
    jobId: job.jobId, status: job.status, frame: job.frame, total: job.total, fps: job.fps, eta: job.eta,
    progress: job.progress, createdAt: job.createdAt, ...(job.outputKey ? { outputKey: job.outputKey } : {}),
  });

  const reply = (res, status, body) => {
    res.writeHead(status, { 'Content-Type': typeof body === 'string' ? 'text/plain' : 'application/json' });
    res.end(typeof body === 'string' ? body : JSON.stringify(body));
  };

  const server = createServer({ cert: readFileSync(join(state, 'server.pem')), key: readFileSync(join(state, 'server.key')) }, (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      seen.push({ method: req.method, path: url.pathname, jobId: url.searchParams.get('jobId'), authorization: req.headers.authorization ?? null });
      // Object storage: presigned URLs carry their signature in the query.
      if (url.pathname.startsWith('/r2/')) {
        if (!url.searchParams.get('X-Amz-Signature')) return reply(res, 403, '<Error><Code>AccessDenied</Code></Error>');
        const [, , kind, key] = url.pathname.split('/');
        if (kind === 'inputs' && req.method === 'PUT') {
          const digest = createHash('sha256').update(body).digest('hex');
          if (digest !== key || Number(req.headers['content-length']) !== body.length) return reply(res, 400, 'digest mismatch');
          inputs.set(digest, body);
          res.writeHead(200);
          return res.end();
        }
        const job = jobs.get(key);
        if (kind === 'outputs' && req.method === 'GET' && job?.output) {
          res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': job.output.length });
          return res.end(job.output);
        }
        return reply(res, 404, '<Error><Code>NoSuchKey</Code></Error>');
      }
      if (!/^Bearer \S+$/.test(req.headers.authorization ?? '')) return reply(res, 401, 'missing bearer');
      const json = body.length ? JSON.parse(body.toString()) : {};
      const base = `https://127.0.0.1:${server.address().port}`;
      switch (`${req.method} ${url.pathname}`) {
        case 'POST /api/create-job-intent': {
          const jobId = `job-${next++}`;
          const known = inputs.has(json.inputSha256);
          jobs.set(jobId, { jobId, status: 'preparing', intent: json, createdAt: Date.now() });
          return reply(res, 200, {
            jobId,
            inputKey: `inputs/${json.inputSha256}`,
            uploadRequired: !known,
            uploadUrl: known ? null : `${base}/r2/inputs/${json.inputSha256}?X-Amz-Signature=e2e-upload-signature`,
          });
        }
        case 'POST /api/process': {
          const job = jobs.get(json.jobId);
          const input = inputs.get(String(json.inputKey).replace(/^inputs\//, ''));
          if (!job || !input) return reply(res, 400, 'unknown job or input');
          Object.assign(job, { status: 'running', frame: 10, total: 50, fps: 24, eta: 2, progress: 20, params: json.processingParams, gpuType: json.gpuType, input });
          return reply(res, 200, { started: true });
        }
        case 'GET /api/job-status': {
          const job = jobs.get(url.searchParams.get('jobId'));
          return job ? reply(res, 200, record(job)) : reply(res, 404, '{"error":"job_not_found"}');
        }
        case 'GET /api/download-url': {
          const job = jobs.get(url.searchParams.get('jobId'));
          if (!job?.output) return reply(res, 409, 'no output yet');
          return reply(res, 200, { downloadUrl: `${base}/r2/outputs/${job.jobId}?X-Amz-Signature=e2e-download-signature` });
        }
        case 'POST /api/cancel-job': {
          const job = jobs.get(json.jobId);
          if (job) job.status = 'stopped';
          return reply(res, 200, { cancelled: !!job, cancelRequested: true, reason: job ? '' : 'unknown job' });
        }
        default:
          return reply(res, 404, 'Cannot serve this path');
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;

  // The page's requests to the control plane's address go to this server.
  const forward = (route) =>
    new Promise((resolve) => {
      const incoming = route.request();
      const target = new URL(incoming.url());
      const headers = { ...incoming.headers() };
      delete headers.host;
      const out = request({ host: '127.0.0.1', port, path: target.pathname + target.search, method: incoming.method(), headers, ca }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () =>
          resolve(route.fulfill({ status: res.statusCode, headers: { ...CORS, 'Content-Type': res.headers['content-type'] ?? 'text/plain' }, body: Buffer.concat(chunks) })));
      });
      out.on('error', (error) => resolve(route.abort('failed').catch(() => error)));
      const body = incoming.postDataBuffer();
      out.end(body ?? undefined);
    });

  const answerDatabase = async (route) => {
    const incoming = route.request();
    if (incoming.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: CORS });
    const { path, args } = incoming.postDataJSON();
    const a = Array.isArray(args) ? args[0] ?? {} : args ?? {};
    databaseCalls.push({ path, args: a });
    if (path === 'jobs:updateJobStatus' && a.status === 'stopped' && fake.stopRecordDelayMs > 0)
      await new Promise((resolve) => setTimeout(resolve, fake.stopRecordDelayMs));
    let value = null;
    if (path === 'jobs:getJob') value = jobs.has(a.jobId) ? record(jobs.get(a.jobId)) : null;
    if (path === 'jobs:updateJobStatus' && jobs.has(a.jobId)) {
      const job = jobs.get(a.jobId);
      if (a.cancelRequested === true) job.cancelRequested = true;
      if (['stopped', 'failed'].includes(a.status) || (a.status === 'preparing' && job.status === 'preparing')) job.status = a.status;
    }
    return route.fulfill({ status: 200, headers: CORS, contentType: 'application/json', body: JSON.stringify({ status: 'success', value, logLines: [] }) });
  };

  const fake = {
    port,
    /** How long the database takes to record a job as stopped (a slow network). */
    stopRecordDelayMs: 0,
    jobs,
    inputs,
    seen,
    databaseCalls,
    /** Routes the page's control-plane and database requests of `context` to the stand-ins. */
    async route(context) {
      await context.route(`${CONTROL_PLANE}/**`, (route) => (route.request().method() === 'OPTIONS' ? route.fulfill({ status: 204, headers: CORS }) : forward(route)));
      await context.route(`${DATABASE}/**`, answerDatabase);
    },
    /** The worker finishes the job: its output is the input with a header line in front. */
    complete(jobId) {
      const job = jobs.get(jobId);
      job.output = Buffer.concat([Buffer.from(`processed by ${jobId} on ${job.gpuType}\n`), job.input]);
      Object.assign(job, { status: 'completed', frame: 50, progress: 100, eta: 0, outputKey: `outputs/${jobId}.mp4` });
      return job.output;
    },
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
  return fake;
}
