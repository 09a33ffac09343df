// The child processes tests start, ended within a bounded time and never left behind.
//
//   const exited = ownChild(child);        // right after spawn
//   ...
//   await stopChild(child, exited, { graceMs: 10000, name: 'the HTTPS host' });
//
// `stopChild` sends SIGTERM (to the child, or to its process group with `group`), then SIGKILL once
// `graceMs` passed without an exit. A child that had to be killed is a fault of its own: `stopChild`
// then throws, after the child is gone, so that the test stopping it fails with its name instead of
// waiting. Children still running when the test process exits, or when it is stopped with SIGTERM
// (node's test runner does that to a file that runs out of time), are killed with SIGKILL.

const owned = new Map(); // child -> { group }

function send(child, signal, group) {
  try {
    if (group) process.kill(-child.pid, signal);
    else child.kill(signal);
  } catch {
    // already gone
  }
}

function killOwned() {
  for (const [child, { group }] of owned) send(child, 'SIGKILL', group);
  owned.clear();
}

let watching = false;
function watchTestProcess() {
  if (watching) return;
  watching = true;
  process.on('exit', killOwned);
  process.once('SIGTERM', () => {
    killOwned();
    // The default action, now that the children are gone.
    process.kill(process.pid, 'SIGTERM');
  });
}

// Takes charge of a child: answers a promise of { code, signal } that settles when it ends, and
// kills it (its process group with `group`) if the test process ends first.
export function ownChild(child, { group = false } = {}) {
  if (child.exitCode !== null || child.signalCode !== null)
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  watchTestProcess();
  owned.set(child, { group });
  return new Promise((resolve) =>
    child.once('exit', (code, signal) => {
      if (!group) owned.delete(child);
      resolve({ code, signal });
    }),
  );
}

const within = (promise, ms) =>
  new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    promise.then((value) => {
      clearTimeout(timer);
      resolve(value);
    });
  });

export async function stopChild(child, exited, { graceMs = 10000, group = false, name = 'child process' } = {}) {
  // A group may hold more than the child: it is signalled even when the child itself has ended.
  if (group || (child.exitCode === null && child.signalCode === null)) send(child, 'SIGTERM', group);
  const ended = await within(exited, graceMs);
  if (ended) {
    owned.delete(child);
    return ended;
  }
  send(child, 'SIGKILL', group);
  await within(exited, 5000);
  owned.delete(child);
  throw new Error(`${name} (pid ${child.pid}) did not end within ${graceMs / 1000} s of SIGTERM and was killed`);
}
