// What an exit mid-job leaves of the output: an orderly exit (a termination signal) finishes the
// partial output as a stop does, a kill leaves it to FFmpeg; the next start keeps a partial that
// plays, removes one that does not, and the item run again resumes from it.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { followCommands, scriptDialogs, sharedBrowser, startBackend, userFolder } from './harness.mjs';
import { decodeErrors, interpolationItem, openWithQueue, probe, showQueue, waitForQueueIdle } from './road.mjs';
import { midJob, running, until } from './process_watch.mjs';

// One browser for the file.
const perFile = sharedBrowser();

describe('what an exit mid-job leaves', () => {
  const ffmpegLog = (events, text) => events.some((e) => e.event === 'ffmpeg-log' && String(e.payload).includes(text));

  // Every orderly exit takes one path, which a stop takes too: the item is run again after one of
  // them and after a kill; for the other signals the partial plays and the next start keeps it.
  const resumedAfter = new Set(['SIGTERM', 'SIGKILL']);
  for (const sig of ['SIGTERM', 'SIGINT', 'SIGHUP', 'SIGQUIT', 'SIGKILL']) {
    const resumes = resumedAfter.has(sig);
    test(`${sig} mid-job leaves no partial output that cannot be opened, and the next start ${resumes ? 'resumes its item from one that plays' : 'keeps it'}`, async () => {
      const { road, context, events, children } = await midJob(perFile.browser, { progress: 'json' });
      const { home } = road.backend;
      const out = join(userFolder(road.backend), 'out');
      const partial = join(out, 'clip_rife-46_2x.partial.mp4');
      let again;
      try {
        await until('the engine\'s tenth frame', () => ffmpegLog(events, '"frame":10,'));
        road.backend.child.kill(sig);
        await road.backend.exited;
        // Killed, the application leaves FFmpeg to finish the file on its own.
        await until('FFmpeg to end', () => !running(children.ffmpeg), 10000);
        await context.close().catch(() => {});
        // Holds `least` frames or more and decodes without an error.
        const plays = (least = 10) => {
          try {
            return probe(partial).frames >= least && decodeErrors(partial) === '';
          } catch {
            return false;
          }
        };
        // An orderly exit finishes the file as a stop does. A kill leaves it to FFmpeg: what it
        // left either plays or is removed by the next start.
        const killed = sig === 'SIGKILL';
        if (!killed) assert.ok(plays(), `the partial output plays: ${existsSync(partial)}`);

        // The next start keeps it and names it; the item, run again, resumes from it.
        road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 });
        again = await startBackend({}, { home, cwd: road.work });
        // A kill may leave fewer frames than the engine had written: any partial that plays is kept.
        const resumable = plays(1);
        assert.ok(resumable || !existsSync(partial), 'an unreadable partial output is gone after the next start');
        if (!resumes) {
          assert.ok(resumable, 'the next start keeps the partial output that plays');
          return;
        }
        let sent = [];
        const { page, context: next, messages } = await openWithQueue(perFile.browser, again, [interpolationItem('job-e2e-life', join(userFolder(again), 'clip.mp4'), out)], {
          beforeLoad: (p) => { sent = followCommands(p); },
        });
        try {
          assert.equal(await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_latest_partial_output', {})), resumable ? partial : null);
          // This session's page may touch the output folder once the user chose it here (the
          // folders chosen in an earlier session are not remembered).
          await page.keyboard.press('Control+1');
          const form = page.getByTestId('page-addtask');
          await form.waitFor({ timeout: 15000 });
          await scriptDialogs(again, [out]);
          await form.getByRole('button', { name: 'Browse' }).click();
          await form.getByRole('textbox', { name: 'Output Directory' }).and(page.locator(`[value="${out}"]`)).waitFor();
          await showQueue(page);
          await page.getByRole('button', { name: 'Start Processing' }).click();
          assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
          // Resumed: the rest of the source was cut after the frames the partial output holds.
          const cut = sent.find((c) => c.cmd === 'cut_resume_tail');
          assert.equal(Boolean(cut), resumable, `resumed: ${sent.map((c) => c.cmd).join(', ')}`);
          const whole = probe(join(out, 'clip_rife-46_2x.mp4'));
          assert.equal(whole.frames, 100);
          assert.ok(whole.audioDuration !== null, 'the resumed result has the source\'s sound');
          assert.equal(existsSync(partial), false, 'the partial output is part of the result now');
        } finally {
          await next.close();
        }
      } finally {
        await context.close().catch(() => {});
        await again?.stop();
        await road.stop();
      }
    });
  }

  test('a partial output that holds no frame is removed by the next start after a kill', async () => {
    // The engine writes one frame and waits: FFmpeg opens its output, and x264 keeps that frame in
    // its look-ahead, so the file on disk holds no frame yet.
    const { road, context, children } = await midJob(perFile.browser, { hang_after_frames: 1 }, {
      encoderSettings: { codec: 'x264', container: 'mp4', preset: 'medium', crf: 20, audioMode: 'copy' },
    });
    const { home } = road.backend;
    const partial = join(userFolder(road.backend), 'out', 'clip_rife-46_2x.partial.mp4');
    const framesIn = (path) => {
      try {
        return probe(path).frames;
      } catch {
        return 0;
      }
    };
    let again;
    try {
      await until('FFmpeg to open the partial output', () => existsSync(partial));
      // Everything ends at once, as when the machine loses power: FFmpeg is held still so that it
      // cannot finish its file on the back end's death, then killed with it.
      process.kill(children.ffmpeg.pid, 'SIGSTOP');
      assert.equal(framesIn(partial), 0, 'the partial output already holds a frame');
      road.backend.child.kill('SIGKILL');
      await road.backend.exited;
      process.kill(children.ffmpeg.pid, 'SIGKILL');
      await until('FFmpeg to end', () => !running(children.ffmpeg), 10000);
      await context.close().catch(() => {});
      assert.ok(existsSync(partial) && framesIn(partial) === 0, 'the kill left no empty partial output');
      again = await startBackend({}, { home, cwd: road.work });
      await until('the unusable partial output to be gone', () => !existsSync(partial), 15000);
    } finally {
      await again?.stop();
      await road.stop();
    }
  });
});
