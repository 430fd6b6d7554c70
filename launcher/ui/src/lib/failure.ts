// A failed call as the page holds it: the command's own text, the kind of failure the
// launcher named beside it, the outside service (and the website's part) it came from
// and why something is not set up (where the launcher names them), and which command it
// was. The page chooses what to say by these; the text stays as the launcher wrote it,
// for "Details".
//
// The names are the launcher's own: the lists and their types come generated from its
// command surface, so a table keyed by them has a row for each, and for nothing else.
import {
  FAILURE_KINDS,
  FAILURE_REASONS,
  FAILURE_SERVICES,
  WEBSITE_AREAS,
  type CommandName,
  type FailureKind,
  type FailureReason,
  type FailureService,
  type WebsiteArea,
  type WireFailure,
} from './surface';

export type { FailureKind, FailureReason, FailureService, WebsiteArea } from './surface';

/** What the page can call: a launcher command, or one of the window's own ("plugin:…"). */
export type CallName = CommandName | `plugin:${string}`;

export class Failure {
  constructor(
    /** The command's own text. */
    readonly text: string,
    readonly kind: FailureKind,
    /** The command that failed; empty for the page's own failures. */
    readonly command: CallName | '' = '',
    /** The outside service the failure came from; none for this computer's own. */
    readonly service: FailureService | null = null,
    /** Why, where the launcher says: what is not set up, or that a download stalled. */
    readonly reason: FailureReason | null = null,
    /** The part of the website its request named. */
    readonly area: WebsiteArea | null = null,
  ) {
    Object.freeze(this);
  }

  toString(): string {
    return this.text;
  }
}

function oneOf<T extends string>(list: readonly T[], value: unknown): T | null {
  return typeof value === 'string' && (list as readonly string[]).includes(value) ? (value as T) : null;
}

/**
 * A failure as the launcher writes it, in a rejected call and in an event alike: the one
 * reader of that record. A name this page does not know reads as none ("other" for the kind).
 */
export function fromWire(wire: Partial<Record<keyof WireFailure, unknown>>, command: CallName | '' = ''): Failure {
  return new Failure(
    typeof wire.message === 'string' ? wire.message : 'Onbekende fout.',
    oneOf(FAILURE_KINDS, wire.kind) ?? 'other',
    command,
    oneOf(FAILURE_SERVICES, wire.service),
    oneOf(FAILURE_REASONS, wire.reason),
    oneOf(WEBSITE_AREAS, wire.area),
  );
}

/** Turns whatever a rejected call or a page action threw into a failure. */
export function toFailure(reason: unknown, command: CallName | '' = ''): Failure {
  if (reason instanceof Failure) return reason;
  if (reason && typeof reason === 'object' && !(reason instanceof Error) && typeof (reason as { message?: unknown }).message === 'string') {
    return fromWire(reason as Record<string, unknown>, command);
  }
  return new Failure(errorText(reason), 'other', command);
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
