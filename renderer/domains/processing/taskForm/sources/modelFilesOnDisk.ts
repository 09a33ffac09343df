/** The model files of an engine's folder in the runtime, for a picker that marks what is not downloaded. */

import { useEffect, useState } from 'react';
import { listBundledModelsForEngine } from '../../../../bridge/modelCommands';
import { splitExplicitBackend } from '../../../models/engineCompat';

/** The file names in the engine's model folder (asked when the engine changes); null until known or when the back end cannot say. */
export function useModelFilesOnDisk(engine: string): readonly string[] | null {
  const folder = splitExplicitBackend(engine.trim().toLowerCase()).base;
  const [known, setKnown] = useState<{ folder: string; names: string[] } | null>(null);
  useEffect(() => {
    if (!folder) return undefined;
    let live = true;
    listBundledModelsForEngine(folder).then(
      (names) => {
        if (live) setKnown({ folder, names: Array.isArray(names) ? names : [] });
      },
      () => {
        if (live) setKnown(null);
      },
    );
    return () => {
      live = false;
    };
  }, [folder]);
  return known && known.folder === folder ? known.names : null;
}
