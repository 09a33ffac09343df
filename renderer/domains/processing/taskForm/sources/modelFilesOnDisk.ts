/** What the runtime holds of an engine's models, for a picker that marks what is not downloaded. */

import { useEffect, useState } from 'react';
import { findModelsOnDisk } from '../../../../bridge/modelCommands';
import { modelDownloadService, type ModelInstallState } from '../../../models/modelDownloadService';
import { useStore } from '../../../../utils/useStore';
import { runtimeDependencies } from './runtimeDependencies';
import type { ModelsOnDisk } from './modelLabels';

interface Known {
  question: string;
  answers: ModelsOnDisk;
}

/** The installed marketplace variants, as one text that changes when a download completes or a variant is removed. */
function installedVariantsText(states: Readonly<Record<string, ModelInstallState>>): string {
  return Object.entries(states)
    .flatMap(([model, state]) => [...state.installedVariants].map((variant) => `${model}/${variant}`))
    .sort()
    .join('\n');
}

/**
 * A text that changes whenever the model files on disk may have changed: a marketplace download
 * completed (its progress event or its answer), a marketplace model removed, a runtime package
 * (whose models the runtime holds) installed or removed.
 */
export function useModelFilesChange(): string {
  const installed = useStore(modelDownloadService.state, (state) => installedVariantsText(state.states));
  const packages = useStore(runtimeDependencies, (state) => state.installedPackageIds?.join('\n') ?? '');
  return `${installed}\u0000${packages}`;
}

/**
 * For each of `names` (model ids and model file names), whether the file a job of this operation,
 * engine and backend would use is on disk, by the job's own model search (see `ModelsOnDisk`).
 * Asked again when the question or the models on disk change; the earlier answer stays shown until
 * the new one arrives. Null until the first answer, and when the back end cannot say.
 */
export function useModelsOnDisk(operation: string, engine: string, backend: string | null | undefined, names: readonly string[]): ModelsOnDisk | null {
  const name = engine.trim();
  const nameList = names.join('\n');
  const question = [operation, name, backend ?? '', nameList].join('\u0000');
  const change = useModelFilesChange();
  const [known, setKnown] = useState<Known | null>(null);
  useEffect(() => {
    if (!name || !nameList) return undefined;
    let live = true;
    const asked = nameList.split('\n');
    findModelsOnDisk(operation, name, backend || null, asked).then(
      (answers) => {
        if (!live || !Array.isArray(answers)) return;
        setKnown({ question, answers: Object.fromEntries(asked.map((model, index) => [model, answers[index] ?? null])) });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [question, change, operation, name, backend, nameList]);
  return known && known.question === question ? known.answers : null;
}
