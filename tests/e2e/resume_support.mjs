// What the stop-and-resume tests share: the back end's log lines as the page receives them, waits
// for a run to reach a frame, and the stored checkpoint of a stopped item.
import assert from 'node:assert/strict';
import { storedItems } from './road.mjs';
import { until } from './until.mjs';

// Collects every "ffmpeg-log" payload the page receives into `logs`; pass as openWithQueue's
// beforeLoad.
export function followLogs(logs) {
  return (page) => page.on('websocket', (ws) => ws.on('framereceived', ({ payload }) => {
    try {
      const message = JSON.parse(String(payload));
      if (message.event === 'ffmpeg-log') logs.push(String(message.payload));
    } catch {}
  }));
}

// The highest frame count FFmpeg or the engine reported for the latest run writing `name` (null
// before one started).
export function framesWritten(logs, name) {
  let from = -1;
  logs.forEach((line, index) => {
    if (line.includes('FFmpeg command') && line.includes(name)) from = index;
  });
  if (from < 0) return { from, frames: null };
  let frames = 0;
  for (const line of logs.slice(from))
    for (const m of line.matchAll(/frame=\s*(\d+)|"frame":(\d+)/g)) frames = Math.max(frames, Number(m[1] ?? m[2]));
  return { from, frames };
}

const seenRuns = new Map();

// Waits until the run writing `name` reported `frames`; with `again`, a run started after the one
// the last wait for `name` saw.
export async function waitForFrames(logs, name, frames, again = false) {
  const before = seenRuns.get(name) ?? -1;
  const seen = await until(`${name} to get to ${frames} frames`, () => {
    const now = framesWritten(logs, name);
    return now.frames !== null && now.frames >= frames && (!again || now.from > before) && now;
  }, 60000, { every: 25, detail: () => logs.join('\n') });
  seenRuns.set(name, seen.from);
}

// Waits until the stored item `id` is stopped and passes `ready` (default: it has a checkpoint);
// answers the stored item.
export async function waitForStopped(page, id, ready = 'resumePartialPath') {
  try {
    const handle = await page.waitForFunction(([wanted, field]) => {
      const item = (JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? []).find((i) => i.id === wanted);
      return item?.status === 'stopped' && (!field || item[field]) ? item : false;
    }, [id, ready], { timeout: 30000, polling: 100 });
    return handle.jsonValue();
  } catch (error) {
    throw new Error(`${error.message}\n${JSON.stringify((await storedItems(page)).find((i) => i.id === id))}`);
  }
}

// Stops the running item on the processing page, as a user does.
export async function stopOnProcessingPage(page) {
  await page.getByTestId('processing-running').getByRole('button', { name: 'Stop' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Stop' }).click();
}
