/** The install consent question: one at a time, a newer install's question declining the one still open. */

import { useCallback, useRef, useState } from 'react';
import type { InstallConsentRequest } from '../hubInstall';
import type { Pending } from './pendingAnswer';

export function useInstallConsent() {
  const [consent, setConsent] = useState<Pending<InstallConsentRequest, boolean> | null>(null);
  const pendingConsent = useRef<Pending<InstallConsentRequest, boolean> | null>(null);
  const confirmInstall = useCallback(
    (request: InstallConsentRequest) =>
      new Promise<boolean>((resolve) => {
        pendingConsent.current?.resolve(false);
        pendingConsent.current = { request, resolve };
        setConsent(pendingConsent.current);
      }),
    [],
  );
  const answerConsent = (agreed: boolean) => {
    pendingConsent.current?.resolve(agreed);
    pendingConsent.current = null;
    setConsent(null);
  };

  return { consent, confirmInstall, answerConsent };
}
