/**
 * Resolves once the document has been parsed and its own scripts have run, and the calls the page
 * had sent to the shell by then have their answers; at the latest `limitMs` after the document was
 * parsed, so that a call that waits on the person (a dialog, say) holds nothing up.
 *
 * Loading and evaluating a large module graph holds the page's thread for tens of milliseconds,
 * and an answer that arrives meanwhile waits for it: work of that kind that the page's first
 * screen can do without starts after this.
 */
export function afterFirstCalls(limitMs = 50): Promise<void> {
  return new Promise((resolve) => {
    const start = () => {
      // One task later: scripts the shell runs once the document has been parsed have sent
      // their calls by then.
      setTimeout(() => {
        const timer = setTimeout(resolve, limitMs);
        // The global itself, not the shell module: that module's chunk stays out of the entry.
        const settled = window.__TAVRO_SHELL_INTERNALS__?.settled?.() ?? Promise.resolve();
        void settled.then(() => {
          clearTimeout(timer);
          resolve();
        });
      }, 0);
    };
    if (document.readyState === 'complete') start();
    else document.addEventListener('DOMContentLoaded', start, { once: true });
  });
}
