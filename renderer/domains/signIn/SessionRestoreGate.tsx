/** Holds the screens back until the stored session is restored (or found absent) at start-up. */

import { useEffect, type ReactNode } from 'react';
import { restoreAuthSession } from './authSession';
import { authState } from './authState';
import { useStore } from '../../utils/useStore';

export function SessionRestoreGate({ children }: { children: ReactNode }) {
  const loading = useStore(authState, (state) => state.loading);
  useEffect(() => {
    void restoreAuthSession();
  }, []);
  return loading ? null : <>{children}</>;
}
