// A failure as the player reads it: one calm Dutch sentence and the next step. The
// launcher's own text stays available behind "Details" for whoever helps them.
//
// The sentence is chosen by the kind of failure and the command that failed, from one
// table. Today the kind is read from the failure's text; once failures carry their kind
// from the launcher, `failureKind` gives way to that and the table stays as it is.

export interface PlayerError {
  /** What the player sees. */
  sentence: string;
  /** The command's own text, when it says more than the sentence; null when they are the same. */
  details: string | null;
}

export type FailureKind =
  | 'disk-full'
  | 'no-access'
  | 'refused'
  | 'not-found'
  | 'busy-server'
  | 'timeout'
  | 'offline'
  | 'insecure'
  | 'missing-file'
  | 'unset'
  | 'other';

interface Advice {
  sentence: string;
  step: string;
}

const TRY_AGAIN_LATER = 'Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.';
const CHECK_CONNECTION = 'Controleer je internetverbinding en probeer het opnieuw.';

// By kind, then by command; '*' stands for every command without a row of its own.
const ADVICE: Record<FailureKind, Record<string, Advice>> = {
  'disk-full': {
    '*': { sentence: 'De schijf is vol.', step: 'Maak ruimte vrij en probeer het opnieuw.' },
    play: { sentence: 'De schijf is vol.', step: 'Maak ruimte vrij en druk opnieuw op Spelen.' },
  },
  'no-access': {
    '*': {
      sentence: 'De launcher mag hier niet lezen of schrijven.',
      step: 'Kies een andere map of geef de launcher schrijfrechten, en probeer het opnieuw.',
    },
  },
  refused: { '*': { sentence: 'De server liet je niet binnen.', step: 'Log opnieuw in en probeer het nog eens.' } },
  'not-found': {
    '*': { sentence: 'De server heeft dit nu niet.', step: TRY_AGAIN_LATER },
    play: { sentence: 'De ZELK-server heeft de spelbestanden nu niet klaarstaan.', step: TRY_AGAIN_LATER },
  },
  'busy-server': {
    '*': { sentence: 'De server heeft het even druk of is in onderhoud.', step: 'Probeer het over een paar minuten opnieuw.' },
    play: { sentence: 'De ZELK-server heeft het even druk of is in onderhoud.', step: 'Druk over een paar minuten opnieuw op Spelen.' },
  },
  timeout: {
    '*': { sentence: 'De server antwoordde niet op tijd.', step: CHECK_CONNECTION },
    play: { sentence: 'De ZELK-server antwoordde niet op tijd.', step: 'Controleer je internetverbinding en druk opnieuw op Spelen.' },
  },
  offline: {
    '*': { sentence: 'Er is geen verbinding met de server.', step: CHECK_CONNECTION },
    updates: { sentence: 'De updates van de website zijn nu niet te laden.', step: 'Probeer het zo opnieuw.' },
    play: {
      sentence: 'De ZELK-server is niet bereikbaar, dus het spel kon niet worden bijgewerkt.',
      step: 'Controleer je internetverbinding en druk opnieuw op Spelen.',
    },
  },
  insecure: {
    '*': { sentence: 'Er kon geen veilige verbinding met de server worden gemaakt.', step: CHECK_CONNECTION },
    play: {
      sentence: 'Er kon geen veilige verbinding met de ZELK-server worden gemaakt.',
      step: 'Controleer je internetverbinding en druk opnieuw op Spelen.',
    },
  },
  'missing-file': {
    '*': {
      sentence: 'Een bestand ontbreekt.',
      step: 'Probeer het opnieuw; lukt het niet, kijk dan in Instellingen › Opslag of de spelmap er nog is.',
    },
  },
  unset: { '*': { sentence: 'Dit onderdeel is in deze launcher nog niet ingesteld.', step: 'Vraag de beheerders van de server ernaar.' } },
  other: {
    '*': { sentence: 'Dat lukte niet.', step: 'Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.' },
  },
};

// What each kind looks like in a text; the first match wins.
const KIND_TEXTS: [FailureKind, RegExp][] = [
  ['disk-full', /no space|disk full|schijf (is )?vol|os error 28\b|quota/i],
  [
    'no-access',
    /permission denied|access is denied|toegang geweigerd|geen schrijfrechten|read-only|alleen-lezen|os error (1|5|13|30)\b/i,
  ],
  ['refused', /\b(status:?\s*)?(401|403)\b|unauthori[sz]ed|forbidden|token/i],
  ['not-found', /\b(status:?\s*)?(404|410)\b|not found on server/i],
  ['busy-server', /\b(status:?\s*)?(429|5\d\d)\b|server error|bad gateway|unavailable/i],
  ['timeout', /timed? ?out|antwoordde niet op tijd|deadline/i],
  [
    'offline',
    /error sending request|connection (refused|reset|closed)|failed to connect|tcp connect|dns error|failed to lookup|network is unreachable|no route to host|os error (101|104|110|111|113)\b|geen verbinding|niet bereikbaar|server niet gevonden/i,
  ],
  ['insecure', /certificate|\btls\b|\bssl\b|handshake|beveiligde verbinding/i],
  ['missing-file', /no such file|not found|bestand niet gevonden|os error 2\b|niet gevonden/i],
  ['unset', /niet ingesteld|staat uit/i],
];

/** The kind of a failure, read from its text. */
export function failureKind(raw: string): FailureKind {
  return KIND_TEXTS.find(([, r]) => r.test(raw))?.[0] ?? 'other';
}

/** The failure came from not reaching a server at all (no network, no answer). */
export function isConnectionError(raw: string): boolean {
  const kind = failureKind(raw);
  return kind === 'offline' || kind === 'timeout';
}

// Words that only a Dutch sentence carries; a text without any of them comes from below
// the launcher (the system, a library, a server) in another language.
const DUTCH_WORDS =
  /(^|[^\p{L}])(de|het|een|niet|geen|van|is|kan|kon|naar|met|voor|op|te|bij|er|je|dit|dat|nog|alleen|wordt|zijn|uit|staat|hoort|gaf|bestaat|eerst|fout|mislukt|lukt|bestand|map|verbinding|ongeldig|stel|opnieuw|launcher|bereikbaar|gevonden|geweigerd|vol|gekoppeld|koppelen|ingesteld)(?![\p{L}])/iu;

// Words of the English texts that HTTP clients, libraries and operating systems give.
const ENGLISH_WORDS =
  /(^|[^\p{L}])(the|a|an|of|to|for|with|from|by|and|or|was|while|failed|failure|error|request|response|found|denied|permission|such|file|directory|connection|refused|reset|timed|invalid|could|couldn't|cannot|unable|sending|status|expected|missing|unknown|command|operation|access|broken|pipe|host|resolve|lookup|address|network|unreachable|certificate|handshake|decode|parse|read|write)(?![\p{L}])/iu;

// What a player should not have to read: addresses, percent-encoding, error numbers,
// file paths and configuration keys.
const TECHNICAL = [
  /[a-z][a-z0-9+.-]*:\/\/\S*/i, // an address
  /%[0-9a-f]{2}/i, // percent-encoding
  /\bos error\b/i,
  /\b(errno|error code|status code|status)\s*:?\s*\d+/i,
  /\b[1-5]\d\d (Not Found|Forbidden|Unauthorized|Bad Gateway|Internal Server Error|Service Unavailable|Too Many Requests)\b/i,
  /\b[a-z]+[A-Z][A-Za-z0-9]*\b/, // a configuration key: newsUrl, discordClientId
  /\b[\w-]+\.(json|toml|properties|txt|jar|log)\b/i, // a file name
  /(^|[\s(])(\/[\w.-]+){2,}/, // a Unix path
  /\b[A-Z]:\\/, // a Windows path
];

function isTechnical(text: string): boolean {
  return TECHNICAL.some((r) => r.test(text));
}

/** Dutch, or at least nothing in another language a player would have to read. */
function isDutch(text: string): boolean {
  return DUTCH_WORDS.test(text) || !ENGLISH_WORDS.test(text);
}

/** "Manifest niet bereikbaar: dns error…": a Dutch lead with another language after it. */
function foreignTail(text: string): boolean {
  return text.split(': ').slice(1).some((part) => !isDutch(part));
}

/** A text that is fit to show as it is: Dutch, nothing technical, more than a bare word. */
function readable(text: string): boolean {
  return isDutch(text) && !isTechnical(text) && !foreignTail(text) && !/^Fout:/.test(text) && text.split(/\s+/).length >= 2;
}

// A sentence that tells the player what to do (or asks them something): a text with
// one needs no step of ours behind it.
const GIVES_ADVICE =
  /\?|(^|[.!:]\s+)(Probeer|Controleer|Log|Kies|Maak|Start|Sluit|Vraag|Druk|Zet|Koppel|Installeer|Geef|Open|Wacht|Ga|Kijk|Stuur|Meld)\b/;

function sentenceEnd(text: string): string {
  const t = text.trim();
  return /[.!?…]$/.test(t) ? t : `${t}.`;
}

/**
 * The Dutch lead of a text ("Modrinth niet bereikbaar" of "Modrinth niet bereikbaar:
 * error sending request…"), with anything technical in parentheses dropped; null when
 * no readable Dutch part is left.
 */
function readableLead(text: string): string | null {
  let t = text.replace(/^Fout:\s*/, '');
  // "(discordClientId in launcher.json)", "(os error 28)", "(https://…)"
  // Inner parentheses first, so "(error sending request (https://…))" goes as a whole.
  for (let before = ''; before !== t; ) {
    before = t;
    t = t.replace(/\s*\(([^()]*)\)/g, (whole, inner: string) => (isTechnical(inner) || !isDutch(inner) ? '' : whole.replace(/[()]/g, (p) => (p === '(' ? '\u0001' : '\u0002'))));
  }
  t = t.replace(/\u0001/g, '(').replace(/\u0002/g, ')');
  // Keep the parts before the first one that is technical or in another language.
  const parts = t.split(': ');
  for (let k = 1; k < parts.length; k++) {
    const rest = parts.slice(k);
    if (rest.some((p) => isTechnical(p) || !isDutch(p))) {
      t = parts.slice(0, k).join(': ');
      break;
    }
  }
  t = t.trim();
  if (t === '' || isTechnical(t) || !isDutch(t) || t.split(/\s+/).length < 2) return null;
  return t;
}

/**
 * The player's sentence for a failure of `command`, and the command's text for "Details".
 * A command with a sentence of its own for this kind of failure always shows that one;
 * otherwise a readable text of the launcher stands as it is, and any other text is
 * replaced by its readable lead or the kind's sentence, with the kind's next step where
 * the text does not already give one.
 */
export function playerError(raw: string, command = '*'): PlayerError {
  const text = raw.trim();
  const kind = text === '' ? 'other' : failureKind(text);
  const own = command === '*' ? undefined : ADVICE[kind][command];
  if (own) return { sentence: `${own.sentence} ${own.step}`, details: text || null };
  if (text === '') return { sentence: `${ADVICE.other['*'].sentence} ${ADVICE.other['*'].step}`, details: null };
  if (readable(text)) return { sentence: text, details: null };
  const advice = ADVICE[kind]['*'];
  const lead = readableLead(text);
  if (!lead) return { sentence: `${advice.sentence} ${advice.step}`, details: text };
  const sentence = sentenceEnd(lead);
  return { sentence: GIVES_ADVICE.test(sentence) ? sentence : `${sentence} ${advice.step}`, details: text };
}
