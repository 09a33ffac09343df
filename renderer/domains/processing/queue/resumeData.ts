import { RESUME_FIELD_NAMES, type QueueItem } from './types';

/**
 * Drops everything an item keeps of an earlier stop: the checkpoint fields, a pipeline's temporary
 * folder and the files its steps wrote, so that no later run takes a step as already done.
 */
export function dropResumeData(item: QueueItem): void {
  for (const key of RESUME_FIELD_NAMES) delete item[key];
  delete item.pipelineResumeTempDir;
  if (item.pipelineSteps) item.pipelineSteps = item.pipelineSteps.map(({ outputFile: _written, ...step }) => step);
}
