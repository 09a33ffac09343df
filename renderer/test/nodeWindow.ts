/**
 * The part of a browser window that modules under test touch outside a
 * rendered page: `window` itself, web storage and window events. Test files
 * that render components run under jsdom instead and never load this.
 */

class MemoryStorage implements Storage {
  #entries = new Map<string, string>();

  get length(): number {
    return this.#entries.size;
  }

  clear(): void {
    this.#entries.clear();
  }

  getItem(key: string): string | null {
    return this.#entries.get(String(key)) ?? null;
  }

  key(index: number): string | null {
    return [...this.#entries.keys()][index] ?? null;
  }

  removeItem(key: string): void {
    this.#entries.delete(String(key));
  }

  setItem(key: string, value: string): void {
    this.#entries.set(String(key), String(value));
  }
}

export function installNodeWindow(): void {
  const scope = globalThis as Record<string, unknown>;
  if (scope.window !== undefined) return;
  const events = new EventTarget();
  Object.assign(scope, {
    window: globalThis,
    Storage: MemoryStorage,
    localStorage: new MemoryStorage(),
    sessionStorage: new MemoryStorage(),
    addEventListener: events.addEventListener.bind(events),
    removeEventListener: events.removeEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
  });
}
