// A failure as the player reads it: one Dutch sentence that says what they can do. The
// launcher's own text stays available behind "Details" for whoever helps them.

export interface PlayerError {
  /** What the player sees. */
  sentence: string;
  /** The command's own text, when it says more than the sentence; null when they are the same. */
  details: string | null;
}

// Words that only a Dutch sentence carries; a text without any of them comes from below
// the launcher (the system, a library, a server) in another language.
const DUTCH_WORDS =
  /(^|[^\p{L}])(de|het|een|niet|geen|van|is|kan|kon|naar|met|voor|op|te|bij|er|je|dit|dat|nog|alleen|wordt|zijn|uit|staat|hoort|gaf|bestaat|eerst|fout|mislukt|lukt|bestand|map|verbinding|ongeldig|stel|opnieuw|launcher|bereikbaar|gevonden|geweigerd|vol|gekoppeld|koppelen|ingesteld)(?![\p{L}])/iu;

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

// Words of the English texts that HTTP clients, libraries and operating systems give.
const ENGLISH_WORDS =
  /(^|[^\p{L}])(the|a|an|of|to|for|with|from|by|and|or|was|while|failed|failure|error|request|response|found|denied|permission|such|file|directory|connection|refused|reset|timed|invalid|could|couldn't|cannot|unable|sending|status|expected|missing|unknown|command|operation|access|broken|pipe|host|resolve|lookup|address|network|unreachable|certificate|handshake|decode|parse|read|write)(?![\p{L}])/iu;

/** Dutch, or at least nothing in another language a player would have to read. */
function isDutch(text: string): boolean {
  return DUTCH_WORDS.test(text) || !ENGLISH_WORDS.test(text);
}

/** "Manifest niet bereikbaar: dns error…": a Dutch lead with another language after it. */
function foreignTail(text: string): boolean {
  return text.split(': ').slice(1).some((part) => !isDutch(part));
}

// The next step, by what went wrong. The first match wins.
const ADVICE: [RegExp, string, string][] = [
  [
    /no space|disk full|schijf (is )?vol|os error 28\b|quota/i,
    'De schijf is vol.',
    'Maak ruimte vrij en probeer het opnieuw.',
  ],
  [
    /permission denied|access is denied|toegang geweigerd|geen schrijfrechten|read-only|alleen-lezen|os error (1|5|13|30)\b/i,
    'De launcher mag hier niet lezen of schrijven.',
    'Kies een andere map of geef de launcher schrijfrechten, en probeer het opnieuw.',
  ],
  [
    /\b(status:?\s*)?(401|403)\b|unauthori[sz]ed|forbidden|token/i,
    'De server liet je niet binnen.',
    'Log opnieuw in en probeer het nog eens.',
  ],
  [
    /\b(status:?\s*)?(404|410)\b|not found on server/i,
    'De server heeft dit nu niet.',
    'Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.',
  ],
  [
    /\b(status:?\s*)?(429|5\d\d)\b|server error|bad gateway|unavailable/i,
    'De server heeft het even druk of is in onderhoud.',
    'Probeer het over een paar minuten opnieuw.',
  ],
  [
    /timed? ?out|antwoordde niet op tijd|deadline/i,
    'De server antwoordde niet op tijd.',
    'Controleer je internetverbinding en probeer het opnieuw.',
  ],
  [
    /error sending request|connection|connect|dns|resolve|lookup|unreachable|network|certificate|tls|ssl|handshake|os error (101|104|110|111|113)\b|niet bereikbaar|geen verbinding|server niet gevonden|beveiligde verbinding/i,
    'Er is geen verbinding met de server.',
    'Controleer je internetverbinding en probeer het opnieuw.',
  ],
  [
    /no such file|not found|bestand niet gevonden|os error 2\b|niet gevonden/i,
    'Een bestand ontbreekt.',
    'Probeer het opnieuw; lukt het niet, kijk dan in Instellingen › Opslag of de spelmap er nog is.',
  ],
  [
    /niet ingesteld|staat uit/i,
    'Dit onderdeel is in deze launcher nog niet ingesteld.',
    'Vraag de beheerders van de server ernaar.',
  ],
];
const FALLBACK: [string, string] = [
  'Dat lukte niet.',
  'Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.',
];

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
  t = t.replace(/\s*\(([^()]*)\)/g, (whole, inner: string) => (isTechnical(inner) || !isDutch(inner) ? '' : whole));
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
  if (t === '' || isTechnical(t) || !isDutch(t)) return null;
  return t;
}

/** The player's sentence for a failure, and the command's text for "Details". */
export function playerError(raw: string): PlayerError {
  const text = raw.trim();
  if (text === '') return { sentence: FALLBACK.join(' '), details: null };
  if (isDutch(text) && !isTechnical(text) && !foreignTail(text)) return { sentence: text, details: null };
  const lead = readableLead(text);
  const [headline, advice] = ADVICE.find(([r]) => r.test(text))?.slice(1) ?? FALLBACK;
  const sentence = lead ? `${sentenceEnd(lead)} ${advice}` : `${headline} ${advice}`;
  return { sentence, details: text };
}

const CONNECTION =
  /error sending request|connection (refused|reset|closed)|failed to connect|tcp connect|dns error|failed to lookup|network is unreachable|no route to host|os error (101|110|111|113)\b|geen verbinding|niet bereikbaar|server niet gevonden|antwoordde niet op tijd|timed? ?out/i;

/** The failure came from not reaching a server at all (no network, no answer). */
export function isConnectionError(raw: string): boolean {
  return CONNECTION.test(raw);
}
