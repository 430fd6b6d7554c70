// A failed call as the page holds it: the command's own text, the kind of failure the
// launcher named beside it, the outside service it came from and why something is not
// set up (where the launcher names them), and which command it was. The page chooses
// what to say by these; the text stays as the launcher wrote it, for "Details".

export const FAILURE_KINDS = [
  'other',
  'invalid',
  'not_found',
  'no_access',
  'disk_full',
  'offline',
  'no_network',
  'server',
  'refused',
  'busy',
  'stopped',
  'not_configured',
] as const;

export type FailureKind = (typeof FAILURE_KINDS)[number];

/** The outside services a failure can come from. */
export const FAILURE_SERVICES = ['website', 'game_files', 'java', 'mods', 'signin', 'updates', 'game_server'] as const;

export type FailureService = (typeof FAILURE_SERVICES)[number];

/** Why something is not set up in this launcher, where the kind alone does not say. */
export const FAILURE_REASONS = [
  /** No community website is set up: link, news and panels are off. */
  'link_off',
  /** Built without the key that checks updates: this launcher never updates itself. */
  'updates_off',
  /** No sign-in application is set up. */
  'signin_off',
  /** No Discord application is set up. */
  'discord_off',
  /** No address to share screenshots to. */
  'share_off',
  /** An address is set up, but not over https. */
  'insecure_address',
] as const;

export type FailureReason = (typeof FAILURE_REASONS)[number];

export class Failure {
  constructor(
    /** The command's own text. */
    readonly text: string,
    readonly kind: FailureKind,
    /** The command that failed; empty for the page's own failures. */
    readonly command: string = '',
    /** The outside service the failure came from; none for this computer's own. */
    readonly service: FailureService | null = null,
    /** Why it is not set up, where the launcher says. */
    readonly reason: FailureReason | null = null,
  ) {
    Object.freeze(this);
  }

  toString(): string {
    return this.text;
  }
}

function isKind(value: unknown): value is FailureKind {
  return typeof value === 'string' && (FAILURE_KINDS as readonly string[]).includes(value);
}

function oneOf<T extends string>(list: readonly T[], value: unknown): T | null {
  return typeof value === 'string' && (list as readonly string[]).includes(value) ? (value as T) : null;
}

/** Turns whatever a rejected call or a page action threw into a failure. */
export function toFailure(reason: unknown, command = ''): Failure {
  if (reason instanceof Failure) return reason;
  if (reason && typeof reason === 'object' && !(reason instanceof Error)) {
    const r = reason as { message?: unknown; kind?: unknown; service?: unknown; reason?: unknown };
    if (typeof r.message === 'string') {
      return new Failure(
        r.message,
        isKind(r.kind) ? r.kind : 'other',
        command,
        oneOf(FAILURE_SERVICES, r.service),
        oneOf(FAILURE_REASONS, r.reason),
      );
    }
  }
  const text = errorText(reason);
  return new Failure(text, 'other', command);
}

/** The text of whatever a rejected call carries. */
export function errorText(reason: unknown): string {
  if (reason instanceof Failure) return reason.text;
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object') {
    const r = reason as { message?: unknown; error?: unknown };
    if (typeof r.message === 'string') return r.message;
    if (typeof r.error === 'string') return r.error;
  }
  if (reason === undefined || reason === null) return 'Onbekende fout.';
  return String(reason);
}
