// A failure as the player reads it: one calm Dutch sentence and the next step. The
// launcher's own text stays available behind "Details" for whoever helps them.
//
// The sentence is chosen by the kind of failure the launcher named and the command
// that failed, from one table. The launcher's own words lead where they read as a
// sentence with nothing technical in them; everything else waits behind "Details".
import { toFailure, type Failure, type FailureKind } from './failure';

export interface PlayerError {
  /** What the player sees. */
  sentence: string;
  /** The command's own text, when it is not the sentence itself; null otherwise. */
  details: string | null;
}

interface Advice {
  sentence: string;
  step: string;
}

const TRY_AGAIN = 'Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.';
const TRY_AGAIN_OR_TELL = 'Probeer het opnieuw; blijft het zo, meld het dan bij de beheerders.';
const TRY_AGAIN_LATER = 'Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.';
const CHECK_CONNECTION = 'Controleer je internetverbinding en probeer het opnieuw.';

// By kind, then by command; '*' stands for every command without a row of its own.
export const ADVICE: Record<FailureKind, Record<string, Advice>> = {
  other: {
    '*': { sentence: 'Dat lukte niet.', step: TRY_AGAIN },
    play: { sentence: 'Het spel kon niet starten.', step: TRY_AGAIN },
  },
  invalid: {
    '*': { sentence: 'Iets hieraan is niet zoals het hoort.', step: 'Controleer wat je hebt ingevuld of gekozen en probeer het opnieuw.' },
    update_check: { sentence: 'Het updateadres van deze launcher is niet goed ingesteld.', step: 'Meld het bij de beheerders.' },
  },
  not_found: {
    '*': { sentence: 'Dit is er niet (meer).', step: TRY_AGAIN_OR_TELL },
    play: { sentence: 'De ZELK-server heeft de spelbestanden nu niet klaarstaan.', step: TRY_AGAIN_LATER },
    update_install: { sentence: 'De nieuwe versie staat niet (meer) klaar op de updateserver.', step: TRY_AGAIN_LATER },
  },
  no_access: {
    '*': {
      sentence: 'De launcher mag hier niet lezen of schrijven.',
      step: 'Kies een andere map of geef de launcher schrijfrechten, en probeer het opnieuw.',
    },
    play: {
      sentence: 'De launcher mag niet in je spelmap schrijven.',
      step: 'Geef de launcher schrijfrechten of kies in Instellingen › Opslag een andere map, en druk opnieuw op Spelen.',
    },
  },
  disk_full: {
    '*': { sentence: 'De schijf is vol.', step: 'Maak ruimte vrij en probeer het opnieuw.' },
    play: { sentence: 'De schijf is vol.', step: 'Maak ruimte vrij en druk opnieuw op Spelen.' },
  },
  offline: {
    '*': { sentence: 'Er is geen verbinding met de server.', step: CHECK_CONNECTION },
    updates: { sentence: 'De updates van de website zijn nu niet te laden.', step: 'Probeer het zo opnieuw.' },
    play: {
      sentence: 'De ZELK-server is niet bereikbaar, dus het spel kon niet worden bijgewerkt.',
      step: 'Controleer je internetverbinding en druk opnieuw op Spelen.',
    },
  },
  server: {
    '*': { sentence: 'De server gaf een fout of een antwoord dat de launcher niet kon lezen.', step: 'Probeer het over een paar minuten opnieuw.' },
    play: { sentence: 'De ZELK-server heeft het even druk of is in onderhoud.', step: 'Druk over een paar minuten opnieuw op Spelen.' },
    update_install: { sentence: 'De nieuwe versie kon niet worden gedownload of klopte niet.', step: TRY_AGAIN_LATER },
  },
  refused: {
    '*': { sentence: 'De server liet je niet binnen.', step: 'Log opnieuw in en probeer het nog eens.' },
  },
  busy: { '*': { sentence: 'De launcher is hier al mee bezig.', step: 'Wacht tot dat klaar is en probeer het dan opnieuw.' } },
  stopped: { '*': { sentence: 'Dit is afgebroken voordat het klaar was.', step: 'Begin opnieuw wanneer je wilt.' } },
  not_configured: { '*': { sentence: 'Dit onderdeel is in deze launcher niet ingesteld.', step: 'Vraag de beheerders van de server ernaar.' } },
};

// Failures of this computer (a full disk, no right to write): the system's own words about
// them say nothing more to a player than our sentence, so ours always leads.
const OWN_WORDS_ONLY = new Set<FailureKind>(['disk_full', 'no_access']);
// Commands that pass on another program's text (the updater's): it never leads.
const FOREIGN_TEXT = new Set(['update_install']);

// What a player should not have to read: addresses, percent-encoding, codes and numbers
// in parentheses, file paths, file names and configuration keys.
const TECHNICAL = [
  /[a-z][a-z0-9+.-]*:\/\/\S*/i, // an address
  /%[0-9a-f]{2}/i, // percent-encoding
  /\([^()]*\d{2,}[^()]*\)/, // "(… 13)", "(HTTP 404)"
  /\b[a-z]+[A-Z][A-Za-z0-9]*\b/, // a configuration key: newsUrl, discordClientId
  /\b[\w-]+\.(json|toml|properties|txt|jar|log)\b/i, // a file name
  /(^|[\s(])(\/[\w.-]+){2,}/, // a Unix path
  /\b[A-Z]:\\/, // a Windows path
];

const TECHNICAL_PART = '\u0001';

function isTechnical(text: string): boolean {
  return text.includes(TECHNICAL_PART) || TECHNICAL.some((r) => r.test(text));
}

// Where a service did not answer or answered nonsense (or nobody knows), the reason after
// a colon is the HTTP client's or the system's; elsewhere it is the launcher's own.
const FOREIGN_REASON = new Set<FailureKind>(['offline', 'server', 'other']);

/**
 * The part of the launcher's text that can stand as the player's sentence, or null: the
 * text without its technical parentheses, and without the reason after a colon where
 * that is not the launcher's ("Server niet bereikbaar: dns error…") or is technical,
 * when what is left begins with a capital, has more than one word and nothing
 * technical. "Fout: x" or a lower-case fragment is no sentence.
 */
function readableLead(text: string, kind: FailureKind): string | null {
  let t = text;
  // Innermost first, so "(error sending request (https://…))" goes as a whole.
  for (let before = ''; before !== t; ) {
    before = t;
    t = t.replace(/(\s*)\(([^()]*)\)/g, (_, space: string, inner: string) =>
      isTechnical(inner) ? TECHNICAL_PART : `${space}\u0002${inner}\u0003`,
    );
  }
  t = t.replaceAll(TECHNICAL_PART, '').replaceAll('\u0002', '(').replaceAll('\u0003', ')');
  t = t.trim();
  if (FOREIGN_REASON.has(kind) || isTechnical(t)) t = t.split(': ')[0].trim();
  if (!/^\p{Lu}/u.test(t) || /^Fout\b/.test(t) || t.split(/\s+/).length < 2 || isTechnical(t)) return null;
  return /[.!?…]$/.test(t) ? t : `${t}.`;
}

// A sentence that tells the player what to do (or asks them something): a text with
// one needs no step of ours behind it.
const GIVES_ADVICE =
  /\?|(^|[.!:;]\s+)(Probeer|Controleer|Log|Kies|Maak|Start|Sluit|Vraag|Druk|Zet|Koppel|Installeer|Geef|Open|Wacht|Ga|Kijk|Stuur|Meld|Stel)\b/;

/**
 * The player's sentence for a failure, and the command's text for "Details". A command
 * with a sentence of its own for this kind always shows that one; otherwise the
 * readable lead of the launcher's text stands (with the kind's next step when it gives
 * none), and a text without one gives way to the kind's sentence.
 */
export function playerError(reason: Failure | string): PlayerError {
  const failure = toFailure(reason);
  const text = failure.text.trim();
  const rows = ADVICE[failure.kind];
  const own = Object.hasOwn(rows, failure.command);
  const advice = own ? rows[failure.command] : rows['*'];
  const lead = own || OWN_WORDS_ONLY.has(failure.kind) || FOREIGN_TEXT.has(failure.command) ? null : readableLead(text, failure.kind);
  if (!lead) return { sentence: `${advice.sentence} ${advice.step}`, details: text || null };
  const details = lead === text || lead === `${text}.` ? null : text;
  // A whole text of the kind "other" says all the launcher knows; a step of ours would only guess.
  const bare = GIVES_ADVICE.test(lead) || (failure.kind === 'other' && details === null);
  return { sentence: bare ? lead : `${lead} ${advice.step}`, details };
}

/** The failure came from not reaching a service at all (no network, no answer in time). */
export function isConnectionFailure(reason: Failure | string): boolean {
  return toFailure(reason).kind === 'offline';
}
