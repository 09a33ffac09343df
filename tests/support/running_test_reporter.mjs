// A node:test reporter to run beside the usual one: when a test file runs out of its time limit
// (--test-timeout), it names the test that was running then, or the hook after the last finished
// test. Node runs each file in a process of its own and stops the whole process at the limit, so
// the usual reporters name only the file. It also prints each file's time as the file ends, and at
// the end the files from the slowest down, which the usual reporters leave out.
//
//   node --test --test-timeout=600000 --test-reporter=spec --test-reporter-destination=stdout \
//     --test-reporter=../support/running_test_reporter.mjs --test-reporter-destination=stderr ...

import { relative } from 'node:path';

const isFile = (data) => data.nesting === 0 && data.name === data.file;

// Where the time ran out, from the tests started and not finished (outermost first).
function where(stack, last) {
  const path = stack.map((t) => t.name).join(' > ');
  const after = last ? `, after test "${last}"` : '';
  if (!stack.length) return `outside any test (a top-level hook or the file's own code)${after}`;
  if (!stack.at(-1).children) return `in test "${path}"`;
  return `in "${path}" outside its tests (a hook)${after}`;
}

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

export default async function* runningTestReporter(source) {
  const running = new Map(); // file -> tests started and not finished, outermost first
  const finished = new Map(); // file -> the test that finished last
  const fileStarts = new Map(); // file -> when its process started
  const fileTimes = []; // [file, ms] of every file ended
  for await (const { type, data } of source) {
    if (!data?.file) continue;
    if (type === 'test:dequeue' && isFile(data)) fileStarts.set(data.file, Date.now());
    if (type === 'test:complete' && isFile(data) && fileStarts.has(data.file)) {
      const ms = Date.now() - fileStarts.get(data.file);
      fileTimes.push([data.file, ms]);
      yield `FILE TIME: ${relative('', data.file)} ${seconds(ms)}${data.details?.passed === false ? ' (failed)' : ''}\n`;
    }
    if (type === 'test:dequeue' && !isFile(data)) {
      const stack = (running.get(data.file) ?? []).filter((t) => t.nesting < data.nesting);
      if (stack.length) stack.at(-1).children += 1;
      stack.push({ name: data.name, nesting: data.nesting, children: 0 });
      running.set(data.file, stack);
    } else if (type === 'test:complete' && !isFile(data)) {
      const stack = running.get(data.file) ?? [];
      running.set(data.file, stack.filter((t) => !(t.nesting === data.nesting && t.name === data.name)));
      finished.set(data.file, data.name);
    } else if (type === 'test:fail' && isFile(data)) {
      const error = data.details?.error;
      if (error?.failureType === 'testTimeoutFailure')
        yield `TIME LIMIT: ${data.file} ran out of its time (${error.message}) ${where(running.get(data.file) ?? [], finished.get(data.file))}\n`;
      running.delete(data.file);
      finished.delete(data.file);
    } else if (type === 'test:fail' && data.details?.error?.failureType === 'testTimeoutFailure') {
      // A runner that limits each test on its own (newer Node) names the test itself.
      const path = [...(running.get(data.file) ?? []).filter((t) => t.nesting < data.nesting).map((t) => t.name), data.name];
      yield `TIME LIMIT: ${data.file} ran out of its time (${data.details.error.message}) in test "${path.join(' > ')}"\n`;
    }
  }
  if (fileTimes.length) {
    const slowest = fileTimes.sort((a, b) => b[1] - a[1]).map(([file, ms]) => `  ${seconds(ms).padStart(8)}  ${relative('', file)}`);
    yield `FILE TIMES, slowest first:\n${slowest.join('\n')}\n`;
  }
}
