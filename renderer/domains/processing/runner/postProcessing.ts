/** Steps after a finished job: GIF encode, frame-rate cap, minimum duration. None fails the item. */

import { getSettings } from '../../settings/settingsStore';
import type { QueueItem } from '../queue/types';
import type { OldFormatItem } from './legacyAdapter';
import { terminalLine } from './terminalLines';
import { capOutputFps, encodeToGif, loopToDuration, renameFile } from '../../../bridge/processingCommands';

async function step(name: string, work: () => Promise<void>): Promise<void> {
  try {
    await work();
  } catch (error) {
    console.error(`[postProcessing] ${name} failed:`, error);
  }
}

async function replaceWith(temporary: string, output: string): Promise<void> {
  try {
    await renameFile(temporary, output);
  } catch {
    // the original output stays
  }
}

export async function runPostProcessingJob(item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  if (!item.output) return;
  const output = queueItem.outputFileName ? `${item.output}/${queueItem.outputFileName}` : item.output;
  const container = item.extension || '.mp4';
  const settings = getSettings();

  if (container === '.gif') {
    await step('GIF encoding', async () => {
      terminalLine('[tavro] Converting output to optimized GIF...');
      await encodeToGif(output.replace(/\.gif$/, '.mp4'), output);
      terminalLine('[tavro] ✓ GIF encoding complete.');
    });
  }
  if (settings.maxOutputFps > 0) {
    await step('FPS cap', async () => {
      const temporary = `${output}.fpscap.tmp${container}`;
      terminalLine(`[tavro] Capping output FPS to ${settings.maxOutputFps}...`);
      await capOutputFps(output, temporary, settings.maxOutputFps);
      await replaceWith(temporary, output);
      terminalLine('[tavro] ✓ FPS cap applied.');
    });
  }
  if (settings.minDuration > 0) {
    await step('Duration loop', async () => {
      const temporary = `${output}.loop.tmp${container}`;
      terminalLine(`[tavro] Looping output to ${settings.minDuration}s minimum...`);
      await loopToDuration(output, temporary, settings.minDuration);
      await replaceWith(temporary, output);
      terminalLine('[tavro] ✓ Duration loop applied.');
    });
  }
}
