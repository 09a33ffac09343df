/** Transparent sources: colour and alpha are processed separately and merged again. */

import { cleanupDir, fileSystem, lastPathElement } from '../../../bridge/fileSystem';
import type { QueueItem } from '../queue/types';
import type { OldFormatItem } from './legacyAdapter';
import { terminalLine } from './terminalLines';
import { createDir, extractAlphaChannel, mergeAlphaChannel } from '../../../bridge/processingCommands';

export type JobRunner = (item: OldFormatItem, queueItem: QueueItem) => Promise<void>;

/**
 * Runs the job twice (colour, then alpha) in a scratch folder and merges the
 * results into the output. An item without an output folder is refused
 * before any work, since its merged result would have nowhere to stay.
 */
export async function processAlphaPipeline(item: OldFormatItem, queueItem: QueueItem, runner: JobRunner): Promise<void> {
  if (!item.output) throw new Error('Output directory is required for interpolation jobs');
  const root = await fileSystem.join(await fileSystem.appDataDir(), 'alpha_temp');
  try {
    await createDir(root);
  } catch {
    // it may exist
  }
  const name = lastPathElement(item.file ?? '');
  const dot = name.lastIndexOf('.');
  const base = (dot > 0 ? name.slice(0, dot) : name) || 'output';
  const jobDir = await fileSystem.join(root, `${base}_${Date.now()}`);
  try {
    await createDir(jobDir);
    const alphaVideo = await fileSystem.join(jobDir, `${base}_alpha.mkv`);
    const rgbName = `${base}_rgb.mp4`;
    const alphaName = `${base}_alpha_processed.mp4`;

    terminalLine('[tavro] Extracting alpha channel...');
    await extractAlphaChannel(item.file, alphaVideo);

    terminalLine('[tavro] Processing RGB video...');
    await runner({ ...item, output: jobDir }, { ...queueItem, outputPath: jobDir, outputFileName: rgbName });

    terminalLine('[tavro] Processing alpha channel...');
    await runner(
      { ...item, file: alphaVideo, output: jobDir },
      { ...queueItem, inputVideo: alphaVideo, outputPath: jobDir, outputFileName: alphaName },
    );

    const finalOutput = await fileSystem.join(item.output, queueItem.outputFileName || `${base}_transparent.webm`);
    terminalLine('[tavro] Merging RGB and alpha channels...');
    await mergeAlphaChannel(await fileSystem.join(jobDir, rgbName), await fileSystem.join(jobDir, alphaName), finalOutput);
    terminalLine('[tavro] ✓ Alpha merge complete.');
  } finally {
    await cleanupDir(jobDir);
  }
}
