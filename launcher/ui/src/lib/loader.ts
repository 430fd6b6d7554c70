// Loads shared by many tiles or rows, a few at a time so a long list does not flood the launcher.

/**
 * Runs loads with at most `limit` at a time. Each key loads once; a later
 * `get` of the same key shares the first answer (or its failure).
 */
export function createLoader<T>(load: (key: string) => Promise<T>, limit = 4) {
  const cache = new Map<string, Promise<T>>();
  let running = 0;
  const waiting: (() => void)[] = [];
  const slot = () =>
    running < limit
      ? (running++, Promise.resolve())
      : new Promise<void>((ok) => waiting.push(() => (running++, ok())));
  const done = () => {
    running--;
    waiting.shift()?.();
  };
  return {
    get(key: string): Promise<T> {
      let p = cache.get(key);
      if (!p) {
        p = slot().then(() => load(key).finally(done));
        cache.set(key, p);
      }
      return p;
    },
    forget(key: string) {
      cache.delete(key);
    },
  };
}
