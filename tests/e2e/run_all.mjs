// Runs every browser test file, three at a time, each within 600 s, with the spec reporter and the
// reporter that names a test that ran out of time and prints each file's time.
//
// The files that take longest start first. `node --test` starts files in the order of their names,
// so one of the long files, begun near the end, used to keep a single CPU busy for minutes after the
// others had finished. The list holds the slowest files of the last measured run (README, "What the
// test run costs"); the other files follow in the order of their names. Names given on the command
// line run only those files, in the same order; a name with a folder in it is a file of its own
// (a fixture), and `--test-timeout=MS` gives each file another limit.
import { readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { PassThrough } from 'node:stream';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import runningTestReporter from '../support/running_test_reporter.mjs';

const SLOWEST_FIRST = [
  'process_life.test.mjs',
  'container_frames.test.mjs',
  'add_task_form.test.mjs',
  'runtime_setup.test.mjs',
  'cloud.test.mjs',
  'resume_join.test.mjs',
  'stop_resume.test.mjs',
  'node_editor_grid.test.mjs',
  'distinct_outputs.test.mjs',
];

const here = new URL('.', import.meta.url).pathname;
const limit = process.argv.slice(2).find((arg) => arg.startsWith('--test-timeout='));
const named = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const chosen = named.filter((arg) => !arg.includes('/'));
const elsewhere = named.filter((arg) => arg.includes('/')).map((arg) => resolve(arg));
const all = readdirSync(here).filter((name) => name.endsWith('.test.mjs') && (!named.length || chosen.includes(name))).sort();
const files = [...SLOWEST_FIRST.filter((name) => all.includes(name)), ...all.filter((name) => !SLOWEST_FIRST.includes(name))]
  .map((name) => join(here, name)).concat(elsewhere);

const stream = run({ files, concurrency: 3, timeout: limit ? Number(limit.split('=')[1]) : 600000 });
stream.on('test:fail', () => { process.exitCode = 1; });
// Each reporter reads every event.
const forSpec = new PassThrough({ objectMode: true });
const forRunning = new PassThrough({ objectMode: true });
stream.on('data', (event) => { forSpec.write(event); forRunning.write(event); });
stream.on('end', () => { forSpec.end(); forRunning.end(); });
forSpec.compose(new spec()).pipe(process.stdout);
forRunning.compose(runningTestReporter).pipe(process.stdout);
