// The back end's diagnostic lines that belong on standard error reach it, and never standard output:
// a broken plug-in manifest, the Discord presence lines, and the dropped FFmpeg options and resource
// limits of a pipeline run started from the page.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { makeClip, openWithQueue, roadSession } from './road.mjs';

const session = roadSession();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('diagnostic lines go to standard error, not standard output', async () => {
  const { road, browser } = session;
  const { backend } = road;
  const broken = join(backend.home, 'data', 'com.tavro.app', '.tavro', 'plugins', 'broken');
  mkdirSync(broken, { recursive: true });
  writeFileSync(join(broken, 'manifest.json'), '{"id":"broken"');
  const clip = join(road.work, 'clip.mp4');
  makeClip(clip, 1);
  writeFileSync(join(road.work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 25 }));

  const { page, context } = await openWithQueue(browser, backend, []);
  const answers = await page.evaluate(async (calls) => {
    const out = [];
    for (const [cmd, payload] of calls) {
      try {
        out.push({ cmd, ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(cmd, payload) });
      } catch (error) {
        out.push({ cmd, ok: false, error: String(error?.message ?? error) });
      }
    }
    return out;
  }, [
    ['list_plugins', {}],
    ['discord_rpc_disconnect', {}],
    ['run_effect', { request: { input_file: clip, output_dir: join(road.work, 'out'), effect_type: 'color_fix', engine: 'color_fix',
      ffmpeg_params: '-c:v libx264 -preset ultrafast -crf 35 ; -an', extension: '.mp4', output_filename: 'fixed.mp4',
      resource_limits: { ram_limit_mb: 512 } } }],
  ]);
  await context.close();
  assert.deepEqual(answers.map((a) => [a.cmd, a.ok]), [['list_plugins', true], ['discord_rpc_disconnect', true], ['run_effect', true]],
    JSON.stringify(answers));
  assert.deepEqual(answers[0].value, []);

  const lines = [
    `[Plugins] Invalid manifest in ${broken}: `,
    '[DiscordRPC] Disconnecting...',
    '[DiscordRPC] Disconnected',
    '[FFmpegBuilder] Dropping unsafe redirection/control token: ;',
    '[ResourceLimits] RAM limit: 512 MB (env var set for Python enforcement)',
  ];
  // Every call has answered; the stream may still hold the last lines for a moment.
  for (let i = 0; i < 100 && !lines.every((l) => backend.stderr().includes(l)); i++) await sleep(50);
  for (const line of lines) {
    assert.ok(backend.stderr().includes(line), `standard error lacks ${line}:\n${backend.stderr()}`);
    assert.equal(backend.stdout().includes(line), false, `standard output holds ${line}`);
  }
});
