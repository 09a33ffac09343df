// Waiting in the browser tests: a pause, and a poll that gives up at a deadline.

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Asks `check` (which may answer a promise) every `every` ms until it answers something truthy, and
// answers that. After `timeout` ms fails with "timed out waiting for <what>", followed by the text
// that `detail` answers when it is given.
export async function until(what, check, timeout = 20000, { every = 50, detail = null } = {}) {
  for (const deadline = Date.now() + timeout; ; await sleep(every)) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${detail ? `\n${await detail()}` : ''}`);
  }
}
