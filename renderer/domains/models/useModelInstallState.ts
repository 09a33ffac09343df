/** One model's download state, followed: the component redraws when that model's record changes, not on others' changes. */

import { useStore } from '../../utils/useStore';
import { modelDownloadService, NOT_INSTALLED, type ModelInstallState } from './modelDownloadService';

export function useModelInstallState(modelId: string | undefined): Readonly<ModelInstallState> {
  return useStore(modelDownloadService.state, (state) => (modelId === undefined ? undefined : state.states[modelId])) ?? NOT_INSTALLED;
}
