import { lazy, Suspense, type ReactNode } from 'react';
import { useExternalBundle } from '../../hooks/useExternalBundle';

// The set-up screens load only when the runtime is not ready: a start with the runtime in place
// (and the sign-in screen before it) runs none of their scripts.
const SetupScreen = lazy(() => import('./ExternalBundleSetup').then((module) => ({ default: module.SetupScreen })));

/**
 * The first-run gate of the main window: until the runtime the engines need is installed it draws
 * the set-up screen in place of everything inside it; once the dependency manager reports the
 * runtime ready it draws its children. A development build opens the gate at once.
 */
export function ExternalBundleSetup({ children }: { children: ReactNode }) {
  if (import.meta.env.DEV) return <>{children}</>;
  return <ExternalBundleGate>{children}</ExternalBundleGate>;
}

export function ExternalBundleGate({ children }: { children: ReactNode }) {
  const bundle = useExternalBundle();
  if (bundle.status === 'ready') return <>{children}</>;
  return (
    <Suspense fallback={null}>
      <SetupScreen bundle={bundle} />
    </Suspense>
  );
}
