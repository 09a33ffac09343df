/**
 * The command and event tables at compile time: `tsc --noEmit` (run by the build) fails
 * when a line marked `@ts-expect-error` compiles, so each marked call below
 * proves that the bridge refuses that mistake. The names themselves are
 * compared with the back end's registered commands by
 * tests/app/page_command_table_test.cpp.
 */

import { describe, expect, expectTypeOf, it } from 'vitest';
import { invokeCommand } from '../frontendCommandBridge';
import { emitEvent, listenEvent } from '../services/shell';
import type { JobCommandName } from './commandTable';

// Never called: only compiled.
function mistakes(): void {
  // @ts-expect-error a misspelt command
  void invokeCommand('get_media_infos', { filePath: '/in.mp4' });
  // @ts-expect-error a misspelt argument member
  void invokeCommand('get_media_info', { file_path: '/in.mp4' });
  // @ts-expect-error a required argument left out
  void invokeCommand('get_media_info');
  // @ts-expect-error an argument of the wrong type
  void invokeCommand('extract_preview_frame', { inputPath: '/in.mp4', timestamp: '1.5' });
  // @ts-expect-error arguments for a command that takes none
  void invokeCommand('is_app_packaged', { force: true });
  // @ts-expect-error a desktop-shell command the table does not hold
  void invokeCommand('plugin:fs|read_file', { path: '/in.mp4' });
  // @ts-expect-error a command that is not a job taken as one
  const job: JobCommandName = 'get_media_info';
  void job;
  // @ts-expect-error a misspelt event name
  void listenEvent('ffmpeg-logs', () => undefined);
  // @ts-expect-error an emitted event that bridge/events.ts does not name
  void emitEvent('start-queue');
  // a payload typed from the event table
  void listenEvent('sign-in-address', ({ payload }) => expectTypeOf(payload.url).toEqualTypeOf<string>());
}

// Never called either: the answers' types are checked by the compiler, and calling the
// commands here would only leave rejected calls behind (there is no desktop shell in a test).
function answers(): void {
  expectTypeOf(invokeCommand('is_app_packaged')).toEqualTypeOf<Promise<boolean>>();
  expectTypeOf(invokeCommand('select_video_file')).toEqualTypeOf<Promise<string | null>>();
  expectTypeOf(invokeCommand('plugin:fs|exists', { path: '/in.mp4' })).toEqualTypeOf<Promise<boolean>>();
}

describe('typed command bridge', () => {
  it('types each answer from the table and lists the job commands', () => {
    expect(typeof answers).toBe('function');
    expectTypeOf<JobCommandName>().toEqualTypeOf<
      'run_upscaling' | 'run_rife_trt' | 'run_cain_trt' | 'run_gmfss_trt' | 'run_vfimamba' | 'run_effect' | 'run_restoration'
    >();
    expect(typeof mistakes).toBe('function');
  });
});
