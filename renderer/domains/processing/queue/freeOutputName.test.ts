import { describe, expect, it } from 'vitest';
import { numberedFileName, withFreeOutputName } from './freeOutputName';
import type { QueueItem } from './types';

const item = (id: string, outputFileName?: string, outputPath = '/out'): QueueItem =>
  ({ id, type: 'interpolation', status: 'pending', progress: 0, inputVideo: '/in/a.mp4', outputPath, outputFileName }) as QueueItem;

describe('free output names', () => {
  it.each([
    ['clip.mp4', 2, 'clip (2).mp4'],
    ['my.clip.mkv', 3, 'my.clip (3).mkv'],
    ['noext', 2, 'noext (2)'],
    ['clip.final_esrgan_3x', 2, 'clip.final_esrgan_3x (2)'],
  ])('%s numbered %i is %s', (name, n, expected) => {
    expect(numberedFileName(name, n)).toBe(expected);
  });

  it('takes the first name no other item names and no file has', async () => {
    const others = [item('a', 'clip.mp4'), item('b', 'clip (2).mp4'), item('c', 'clip (4).mp4'), item('d', 'clip (3).mp4', '/elsewhere')];
    const onDisk = new Set(['/out/clip (3).mp4']);
    const exists = async (path: string) => onDisk.has(path);
    expect((await withFreeOutputName(item('new', 'clip.mp4'), others, exists)).outputFileName).toBe('clip (5).mp4');
    // Without the disk check only the queue counts; the item itself is not another item.
    expect((await withFreeOutputName(item('new', 'clip.mp4'), others)).outputFileName).toBe('clip (3).mp4');
    const own = item('a', 'clip.mp4');
    expect(await withFreeOutputName(own, [own])).toBe(own);
    // A failed check counts as free; an item without a name is left to the back end.
    expect((await withFreeOutputName(item('x', 'solo.mp4'), [], () => Promise.reject(new Error('denied')))).outputFileName).toBe('solo.mp4');
    const unnamed = item('y');
    expect(await withFreeOutputName(unnamed, others)).toBe(unnamed);
  });
});

describe('free output names as the run writes them', () => {
  const upscale = (id: string, outputFileName: string, extra: Partial<QueueItem> = {}): QueueItem =>
    ({ ...item(id, outputFileName), type: 'upscaling', container: '.mp4', ...extra }) as QueueItem;

  it.each([
    // The automatic name carries no extension: the run adds the container's.
    ['an earlier result of the automatic name takes the next number', 'a_esrgan_4x', ['/out/a_esrgan_4x.mp4'], [], 'a_esrgan_4x (2)'],
    ['a stopped run\'s partial output of that name takes the next number', 'a_esrgan_4x', ['/out/a_esrgan_4x.partial.mp4'], [], 'a_esrgan_4x (2)'],
    ['a queued item of the same name with its extension takes the next number', 'a_esrgan_4x', [], [upscale('q', 'a_esrgan_4x.mp4')], 'a_esrgan_4x (2)'],
    ['a queued item of the same name without one takes the next number', 'a_esrgan_4x.mp4', [], [upscale('q', 'a_esrgan_4x')], 'a_esrgan_4x (2).mp4'],
    ['a stopped item finishing into that file takes the next number', 'a_esrgan_4x', [], [upscale('s', 'x.mp4', { resumeFinalOutputPath: '/out/a_esrgan_4x.mp4' })], 'a_esrgan_4x (2)'],
    ['a result in another container only leaves the name free', 'a_esrgan_4x', ['/out/a_esrgan_4x.mkv'], [], 'a_esrgan_4x'],
    ['a failed item of that name that wrote nothing leaves it free', 'a_esrgan_4x', [], [upscale('f', 'a_esrgan_4x.mp4', { status: 'failed' })], 'a_esrgan_4x'],
    ['a failed item whose partial output is on disk still takes it', 'a_esrgan_4x', ['/out/a_esrgan_4x.partial.mp4'], [upscale('f', 'a_esrgan_4x.mp4', { status: 'failed' })], 'a_esrgan_4x (2)'],
  ])('%s', async (_case, name, files, others, expected) => {
    const onDisk = new Set(files);
    const result = await withFreeOutputName(upscale('new', name), others, async (path) => onDisk.has(path));
    expect(result.outputFileName).toBe(expected);
  });
});
