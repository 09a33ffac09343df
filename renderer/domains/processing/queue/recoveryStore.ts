/** The state of the recovery pass before a run; kept in memory for the current page only. */

import { createStore } from '../../../utils/createStore';

export type RecoveryPhase = 'idle' | 'inspecting' | 'reconciling' | 'planning' | 'ready' | 'resuming';

export interface RecoveryActionRecord {
  kind: 'queue-reset' | 'queue-complete' | 'manifest-reset';
  targetId: string;
  reason: string;
}

export interface RecoveryState {
  phase: RecoveryPhase;
  message: string;
  lastRunAt: string | null;
  actions: RecoveryActionRecord[];
}

const recoveryStore = createStore<RecoveryState>({ phase: 'idle', message: '', lastRunAt: null, actions: [] });

export const getRecoveryState = (): RecoveryState => recoveryStore.get();
export const updateRecoveryState = (patch: Partial<RecoveryState>): void => recoveryStore.update(patch);
export const resetRecoveryState = (): void => recoveryStore.reset();
