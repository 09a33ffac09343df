/** Lets through at most one message per interval; later ones inside it are dropped. */
export function createThrottle(intervalMs: number, now: () => number = () => Date.now()) {
  let last = -Infinity;
  return (run: () => void) => {
    const time = now();
    if (time - last < intervalMs) return;
    last = time;
    run();
  };
}
