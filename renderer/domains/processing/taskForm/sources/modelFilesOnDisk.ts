/** What the runtime holds of an engine's models, for a picker that marks what is not downloaded. */

import { useEffect, useState } from 'react';
import { findModelsOnDisk, listBundledModelsForEngine } from '../../../../bridge/modelCommands';
import { splitExplicitBackend } from '../../../models/engineCompat';
import type { ModelsOnDisk } from './modelLabels';

interface Known {
  key: string;
  files: string[] | null;
  ids?: Record<string, boolean | null>;
}

/**
 * The file names in the engine's model folder, and for the given model ids whether the file a job
 * of this operation, engine and backend would use is on disk (asked when any of them changes).
 * Null until the folder is known or when the back end cannot say; `ids` stays absent while unknown.
 */
export function useModelsOnDisk(operation: string, engine: string, backend: string | null | undefined, modelIds: readonly string[]): ModelsOnDisk | null {
  const name = engine.trim();
  const folder = splitExplicitBackend(name.toLowerCase()).base;
  const idList = modelIds.join('\n');
  const key = [operation, name, backend ?? '', idList].join('\u0000');
  const [known, setKnown] = useState<Known | null>(null);
  useEffect(() => {
    if (!folder) return undefined;
    let live = true;
    const ids = idList ? idList.split('\n') : [];
    listBundledModelsForEngine(folder).then(
      (names) => {
        if (live) setKnown((now) => ({ ...(now?.key === key ? now : {}), key, files: Array.isArray(names) ? names : [] }));
      },
      () => {
        if (live) setKnown((now) => ({ ...(now?.key === key ? now : {}), key, files: null }));
      },
    );
    if (ids.length > 0) {
      findModelsOnDisk(operation, name, backend || null, ids).then(
        (answers) => {
          if (!live || !Array.isArray(answers)) return;
          const found = Object.fromEntries(ids.map((id, index) => [id, answers[index] ?? null]));
          setKnown((now) => ({ ...(now?.key === key ? now : { files: null }), key, ids: found }));
        },
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [key, folder, operation, name, backend, idList]);
  if (!known || known.key !== key || known.files === null) return null;
  return known.ids ? { files: known.files, ids: known.ids } : { files: known.files };
}
