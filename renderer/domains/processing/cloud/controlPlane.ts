/**
 * Requests to the maker's web control plane: JSON over HTTPS with the signed-in
 * user's ID token as bearer. The token is fetched fresh for every request, so
 * a job followed for hours keeps a valid one after the first token expires.
 */

import { getStoredIdToken, isTokenExpired, tryRefreshIdToken } from '../../signIn';
import { controlPlaneBaseUrl } from './cloudSettings';

export const NOT_AUTHENTICATED = 'Not authenticated (missing id token). Please sign in again.';

/** A usable ID token: the stored one while valid, else a refreshed one, else the stored one anyway. */
export async function getFreshBearerToken(): Promise<string> {
  const stored = await getStoredIdToken();
  if (stored && !isTokenExpired(stored)) return stored;
  const refreshed = await tryRefreshIdToken();
  if (refreshed) return refreshed;
  if (stored) return stored;
  throw new Error(NOT_AUTHENTICATED);
}

export interface ControlPlaneAnswer {
  ok: boolean;
  status: number;
  statusText: string;
  text: string;
}

export async function controlPlaneRequest(method: 'GET' | 'POST', path: string, body?: unknown): Promise<ControlPlaneAnswer> {
  const base = controlPlaneBaseUrl();
  const token = await getFreshBearerToken();
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (method === 'POST') headers['Content-Type'] = 'application/json';
  const response = await fetch(`${base}${path}`, { method, headers, body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined });
  const text = await response.text();
  return { ok: response.ok, status: response.status, statusText: response.statusText, text };
}

/** "<what> failed (<status>): <answer text or status text>". */
export function refusalText(what: string, answer: ControlPlaneAnswer): string {
  return `${what} failed (${answer.status}): ${answer.text !== '' ? answer.text : answer.statusText}`;
}

export const jobQuery = (path: string, jobId: string) => `${path}?jobId=${encodeURIComponent(jobId)}`;

export interface CreateJobIntentResponse {
  jobId: string;
  inputKey: string;
  uploadRequired: boolean;
  uploadUrl: string | null;
}

export function parseCreateJobIntentResponse(body: unknown): CreateJobIntentResponse {
  const record = body !== null && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  const asText = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value).trim() : '');
  const jobId = asText(record.jobId);
  const inputKey = asText(record.inputKey);
  const uploadUrl = typeof record.uploadUrl === 'string' && record.uploadUrl.trim() !== '' ? record.uploadUrl.trim() : null;
  const uploadRequired = typeof record.uploadRequired === 'boolean' ? record.uploadRequired : uploadUrl !== null;
  if (jobId === '' || inputKey === '') throw new Error('create-job-intent returned an invalid response.');
  if (uploadRequired && uploadUrl === null) throw new Error('create-job-intent returned uploadRequired=true without an uploadUrl.');
  return { jobId, inputKey, uploadRequired, uploadUrl };
}
