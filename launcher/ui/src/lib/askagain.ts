// One moment at which the page asks again all at once: the banner's retry, or the
// network's return. The page that is open loads again while each part that is down is
// asked again, and both would ask the launcher the same reads. Within that moment a read
// asked while the same read is under way shares its answer. Outside it every call is
// asked: a read asked again later (another account now, a newer answer wanted) is
// another question.
import type { CallName } from './failure';

// Reads whose answer is the same for every caller at one moment.
const READS: ReadonlySet<CallName> = new Set<CallName>([
  'news',
  'updates',
  'city_info',
  'servers_status',
  'social_get',
  'friends',
  'discord_status',
  'cosmetics_list',
  'shop_packs',
  'mods_search',
]);
const underWay = new Map<string, Promise<unknown>>();
let moments = 0;

/**
 * Runs `ask` (which asks again, and makes the open page load again) as one moment: it
 * lasts until the page has drawn and made its own calls, that is until the next task.
 */
export function askAllAgain(ask: () => void): void {
  moments += 1;
  try {
    ask();
  } finally {
    setTimeout(() => {
      moments -= 1;
      if (moments === 0) underWay.clear();
    }, 0);
  }
}

/** Calls `call` for `command` with `args`, or shares the same read under way in this moment. */
export function askOnce<T>(command: CallName, args: Record<string, unknown> | undefined, call: () => Promise<T>): Promise<T> {
  if (moments === 0 || !READS.has(command)) return call();
  const key = `${command} ${JSON.stringify(args ?? {})}`;
  const running = underWay.get(key);
  if (running) return running as Promise<T>;
  const asked = call();
  underWay.set(key, asked);
  const done = () => {
    if (underWay.get(key) === asked) underWay.delete(key);
  };
  asked.then(done, done);
  return asked;
}
