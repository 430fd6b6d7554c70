// Who is signed in, shared by the start page, the account page and the side bar.
import { readable, writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { accountChanged } from './stores';
import type { Profile, StartState } from './types';
import { toFailure, type Failure } from './failure';

export interface SessionState {
  loading: boolean;
  error: Failure | null;
  start: StartState | null;
  profile: Profile | null;
  /** The launcher said the Microsoft sign-in ran out and signed the account out. */
  expired: boolean;
}

export const session = writable<SessionState>({ loading: false, error: null, start: null, profile: null, expired: false });

/** What the page says once the Microsoft sign-in ran out, beside its button to the account page. */
export const EXPIRED_TEXT = 'Je aanmelding bij Microsoft is verlopen. Log opnieuw in om weer te spelen.';
/** The same on the account page, above the sign-in. */
export const EXPIRED_HERE_TEXT = 'Je aanmelding bij Microsoft is verlopen; log hieronder opnieuw in met ‘Inloggen met Microsoft’.';

let generation = 0;

// After a change made on this page the full start-up check (which also tidies a link
// record without its token) is not needed: the Microsoft status and the stored link say
// enough.
async function quickState(): Promise<StartState> {
  const [ms, link] = await Promise.all([commands.msStatus(), commands.linkStatus()]);
  return { loggedIn: ms !== null || !!link.uuid, ms, link };
}

/** Reads the sign-in state and the player card anew; older answers are dropped. */
export async function refreshSession(full = true): Promise<void> {
  const gen = ++generation;
  session.update((s) => ({ ...s, loading: true, error: null }));
  const [start, profile] = await Promise.allSettled([
    full ? commands.startState() : quickState(),
    commands.currentProfile(),
  ]);
  if (gen !== generation) return;
  const failed = [start, profile].find((r) => r.status === 'rejected') as PromiseRejectedResult | undefined;
  session.update((s) => ({
    ...s,
    loading: false,
    error: failed ? toFailure(failed.reason) : null,
    start: start.status === 'fulfilled' ? start.value : s.start,
    profile: profile.status === 'fulfilled' ? profile.value : s.profile,
  }));
}

/** This page changed the account. */
export function afterAccountChange(): Promise<void> {
  session.update((s) => ({ ...s, expired: false }));
  accountChanged();
  return refreshSession(false);
}

/**
 * The launcher signed the Microsoft account out because its sign-in ran out: nothing of
 * it stays shown (its skin, its place as the active account) while the state is read anew.
 */
export function signInExpired(): Promise<void> {
  session.update((s) => ({
    ...s,
    expired: true,
    profile: null,
    start: s.start && { ...s.start, ms: null, loggedIn: !!s.start.link.uuid },
  }));
  accountChanged();
  return refreshSession(false);
}

/** The launcher changed the account (a sign-in for the game, a session handed over), or ended it. */
export function watchAccountEvents(): () => void {
  const changed = listen(EVENTS.accountChanged, () => {
    session.update((s) => ({ ...s, expired: false }));
    accountChanged();
    void refreshSession(true);
  });
  const expired = listen(EVENTS.signinExpired, () => void signInExpired());
  return () => {
    changed();
    expired();
  };
}

/** The name to greet the player with, from what is known. */
export function playerName(s: SessionState): string | null {
  return s.profile?.name || s.start?.ms?.profile?.name || s.start?.ms?.identity.gamertag || s.start?.link.name || null;
}

/** The ways this launcher offers to sign in; null until the launcher has said. */
export interface SignInWays {
  microsoft: boolean;
  website: boolean;
}

/**
 * What the player is asked to do to sign in, as the words the welcome sets in bold and
 * the rest of the sentence: only the ways this launcher offers.
 */
export function signInStep(ways: SignInWays): [lead: string, rest: string] {
  if (ways.microsoft && ways.website) return ['Log in', ' met Microsoft of koppel je website-account.'];
  if (ways.microsoft) return ['Log in', ' met je Microsoft-account.'];
  if (ways.website) return ['Koppel', ' je website-account.'];
  return ['Inloggen', ' is in deze launcher nog niet ingesteld. Vraag de beheerders ernaar.'];
}

/** Whether Microsoft sign-in and the website link are set up here, asked when a page shows it. */
export const signInWays = readable<SignInWays | null>(null, (set) => {
  Promise.all([commands.appLinks(), commands.appInfo()]).then(
    ([links, info]) => set({ microsoft: links.azureConfigured, website: info.linkEnabled }),
    // Not known: both stay offered, as the account page offers them.
    () => set({ microsoft: true, website: true }),
  );
});
