/** What the toolbar says "Export to Queue" makes: a studio render beside the first clip, or each clip's own output beside it. */

import type { QueueItem } from '../processing/queue/types';
import { studioItemFacts } from '../processing/queue/studioItemFacts';
import type { EditorProject } from './engine/types';
import { exportToSegmentData, folderOf } from './ExportManager';

export interface ExportTarget {
  label: string;
  path?: string;
}

/** The target of a project's export; nothing when the project has no clip to export yet. */
export function exportTargetOf(project: EditorProject): ExportTarget | undefined {
  if (project.mode !== 'full') return { label: 'Output beside each clip' };
  const exported = exportToSegmentData(project);
  if (!exported.clips.original) return undefined;
  const facts = studioItemFacts({ inputVideo: exported.clips.original, outputPath: folderOf(exported.clips.original), studioPlan: exported.studioPlan } as unknown as QueueItem);
  return { label: 'Output:', path: facts.outputFile };
}
