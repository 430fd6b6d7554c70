// A failed call as the page holds it: the command's own text, the kind of failure the
// launcher named beside it, and which command it was. The page chooses what to say by
// the kind; the text stays as the launcher wrote it, for "Details".

export const FAILURE_KINDS = [
  'other',
  'invalid',
  'not_found',
  'no_access',
  'disk_full',
  'offline',
  'server',
  'refused',
  'busy',
  'stopped',
  'not_configured',
] as const;

export type FailureKind = (typeof FAILURE_KINDS)[number];

export class Failure {
  constructor(
    /** The command's own text. */
    readonly text: string,
    readonly kind: FailureKind,
    /** The command that failed; empty for the page's own failures. */
    readonly command: string = '',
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

/** Turns whatever a rejected call or a page action threw into a failure. */
export function toFailure(reason: unknown, command = ''): Failure {
  if (reason instanceof Failure) return reason;
  if (reason && typeof reason === 'object' && !(reason instanceof Error)) {
    const r = reason as { message?: unknown; kind?: unknown };
    if (typeof r.message === 'string') return new Failure(r.message, isKind(r.kind) ? r.kind : 'other', command);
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
