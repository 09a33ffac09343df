/**
 * How a command wrapper treats a failed call. Wrappers that pass failures on
 * unchanged need no helper: they return the call's promise as it is.
 */

/** Writes the message with the failure to the console and resolves with the fallback. */
export async function reportAndDefault<T, D>(
  call: () => Promise<T>,
  message: string,
  fallback: D,
): Promise<T | D> {
  try {
    return await call();
  } catch (failure) {
    console.error(message, failure);
    return fallback;
  }
}

/** Writes the message with the failure to the console, then rejects with the same failure. */
export async function reportAndRethrow<T>(call: () => Promise<T>, message: string): Promise<T> {
  try {
    return await call();
  } catch (failure) {
    console.error(message, failure);
    throw failure;
  }
}
