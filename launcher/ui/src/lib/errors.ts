// A failure as the player reads it: one calm Dutch sentence and the next step. The
// launcher's own text stays available behind "Details" for whoever helps them, or is
// itself the sentence where it alone can name what to do (a refused folder, a game
// version this launcher cannot start).
//
// The sentence is chosen from what the launcher names beside its text: the kind of
// failure, the outside service it came from and why something is not set up, with the
// command that failed. The launcher's text itself is never read here, only shown. The
// tables are keyed by the launcher's own names, so each kind, service and reason has its
// row and a row for a command the launcher does not have does not type-check.
import { toFailure, type Failure, type FailureKind, type FailureReason, type FailureService } from './failure';
import type { CommandName } from './surface';

export interface PlayerError {
  /** What the player sees. */
  sentence: string;
  /** The command's own text, when there is one; null otherwise. */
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
const ASK_ADMINS = 'Vraag de beheerders van de server ernaar.';
const LINK_FIRST_STEP = 'Koppel je account met de website en probeer het opnieuw.';
const LINK_FIRST: Advice = { sentence: 'Koppel eerst je account.', step: LINK_FIRST_STEP };
const SEE_WHY = 'Bekijk de details voor de reden.';
const BUY_REFUSED: Advice = { sentence: 'Deze aankoop kan niet.', step: SEE_WHY };
const WEBHOOK_GONE: Advice = { sentence: 'De Discord-webhook werkt niet (meer).', step: 'Stel bij de galerij een nieuwe webhook in en probeer het opnieuw.' };

/** Each outside service as the player knows it, as the subject of a sentence. */
export const SERVICE_NAME: Record<FailureService, string> = {
  website: 'De ZELK-website',
  game_files: 'De server met de spelbestanden',
  java: 'De Java-downloaddienst',
  mods: 'Modrinth',
  signin: 'De inlogdienst van Microsoft',
  updates: 'De updateserver',
  game_server: 'De ZELK-server',
  webhook: 'Discord',
};

// What a failure from a service means, by kind; `S` is the service's name.
const FROM_SERVICE: Partial<Record<FailureKind, (s: string) => Advice>> = {
  offline: (s) => ({ sentence: `${s} is niet bereikbaar.`, step: CHECK_CONNECTION }),
  no_network: (s) => ({ sentence: `${s} is niet te vinden vanaf deze computer.`, step: CHECK_CONNECTION }),
  server: (s) => ({ sentence: `${s} heeft het even druk of gaf een antwoord dat niet klopt.`, step: 'Probeer het over een paar minuten opnieuw.' }),
  not_found: (s) => ({ sentence: `${s} heeft dit niet (meer).`, step: TRY_AGAIN_LATER }),
  refused: (s) => ({ sentence: `${s} liet je niet binnen.`, step: 'Log opnieuw in en probeer het nog eens.' }),
};

// The next step after a failure of the play command: the player presses Spelen again.
const PLAY_STEP: Partial<Record<FailureKind, string>> = {
  offline: 'Controleer je internetverbinding en druk opnieuw op Spelen.',
  no_network: 'Controleer je internetverbinding en druk opnieuw op Spelen.',
  server: 'Druk over een paar minuten opnieuw op Spelen.',
  not_found: TRY_AGAIN_LATER,
};

// A download that stops coming is said as such: the service was reached, the line held up.
function stalled(f: Failure): Advice {
  const from = f.service ? SERVICE_NAME[f.service].replace(/^De /, 'de ') : null;
  const sentence = from ? `De download van ${from} stokt.` : 'De download stokt.';
  const again = f.command === 'play' ? 'Druk zo opnieuw op Spelen' : 'Probeer het zo opnieuw';
  return { sentence, step: `${again}; stokt hij steeds, controleer dan je internetverbinding.` };
}

// Refusals the launcher tells in its own words: its text names what only it knows (which
// folder or file, which game version) and what to do about it, and trying again cannot
// mend them. That text is the sentence, said once; no page sentence could say more. One
// that ever comes without its text gets the row here, or (null) the kind's own sentence.
type OwnWords = 'game_folder' | 'unsupported_version';
const OWN_WORDS: Record<OwnWords, Advice | null> = {
  game_folder: null,
  unsupported_version: { sentence: 'Deze launcher ondersteunt de spelversie van de server niet.', step: 'Meld het bij de beheerders van de server.' },
};
const inOwnWords = (reason: FailureReason | null): reason is OwnWords => reason !== null && Object.hasOwn(OWN_WORDS, reason);

// Why something is not set up, by the reason the launcher names.
const NOT_SET_UP: Record<Exclude<FailureReason, 'stalled' | OwnWords>, Advice> = {
  link_off: { sentence: 'De ZELK-website is in deze launcher niet ingesteld.', step: ASK_ADMINS },
  updates_off: { sentence: 'Deze versie van de launcher werkt zichzelf niet bij.', step: 'Haal een nieuwe versie bij de beheerders.' },
  signin_off: { sentence: 'Inloggen met Microsoft is in deze launcher niet ingesteld.', step: ASK_ADMINS },
  discord_off: { sentence: 'Discord koppelen is in deze launcher niet ingesteld.', step: ASK_ADMINS },
  share_off: { sentence: 'Er is nog geen Discord-webhook om naar te delen.', step: 'Stel er een in bij de galerij en probeer het opnieuw.' },
  insecure_address: { sentence: 'Een adres in deze launcher is niet veilig ingesteld (geen https).', step: 'Meld het bij de beheerders.' },
};

// By kind, then by command; '*' stands for every command without a row of its own. Used
// where the failure names no service, and for the kinds a service does not decide.
type ByCommand = { '*': Advice } & Partial<Record<CommandName, Advice>>;
export const ADVICE: Record<FailureKind, ByCommand> = {
  other: {
    '*': { sentence: 'Dat lukte niet.', step: TRY_AGAIN },
    play: { sentence: 'Het spel kon niet starten.', step: TRY_AGAIN },
  },
  invalid: {
    '*': { sentence: 'Iets hieraan is niet zoals het hoort.', step: 'Controleer wat je hebt ingevuld of gekozen en probeer het opnieuw.' },
    update_check: { sentence: 'Het updateadres van deze launcher is niet goed ingesteld.', step: 'Meld het bij de beheerders.' },
    gallery_set_webhook: { sentence: 'Dit is geen Discord-webhook.', step: 'Kopieer het adres van de webhook opnieuw uit Discord.' },
    mods_toggle: { sentence: 'Deze mod kan nu niet aan of uit.', step: 'Bekijk de details en probeer het opnieuw.' },
    set_game_dir: { sentence: 'Deze map kan niet je spelmap worden.', step: 'Kies een lege map die van jou is en probeer het opnieuw.' },
  },
  not_found: {
    '*': { sentence: 'Dit is er niet (meer).', step: TRY_AGAIN_OR_TELL },
    accounts_remove: { sentence: 'Dit account is niet meer opgeslagen.', step: 'Log opnieuw in.' },
    social_action: { sentence: 'Die speler is niet gevonden.', step: 'Controleer de naam en probeer het opnieuw.' },
    update_install: { sentence: 'De nieuwe versie staat niet (meer) klaar op de updateserver.', step: TRY_AGAIN_LATER },
    mods_install: { sentence: 'Deze mod heeft (nog) geen versie die bij de server past.', step: 'Kies een andere mod of probeer het later opnieuw.' },
    open_official_launcher: { sentence: 'De Minecraft Launcher is niet (meer) gevonden.', step: 'Druk opnieuw op Spelen om hem te zoeken.' },
    gallery_share: WEBHOOK_GONE,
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
  no_network: {
    '*': { sentence: 'Deze computer heeft geen internetverbinding.', step: CHECK_CONNECTION },
  },
  offline: {
    '*': { sentence: 'Er is geen verbinding.', step: CHECK_CONNECTION },
    discord_link: { sentence: 'Discord gaf binnen de tijd geen antwoord.', step: 'Probeer het opnieuw en rond het koppelen af in je browser.' },
  },
  server: {
    '*': { sentence: 'Er kwam een fout of een antwoord dat de launcher niet kon lezen.', step: 'Probeer het over een paar minuten opnieuw.' },
    update_install: { sentence: 'De nieuwe versie kon niet worden gedownload of klopte niet.', step: TRY_AGAIN_LATER },
  },
  refused: {
    '*': { sentence: 'Dat mag nu niet.', step: TRY_AGAIN_OR_TELL },
    play: { sentence: 'Je bent niet (meer) ingelogd.', step: 'Log opnieuw in en druk dan op Spelen.' },
    social_get: LINK_FIRST,
    social_action: LINK_FIRST,
    accounts_list: LINK_FIRST,
    discord_link: LINK_FIRST,
    mods_install: { sentence: 'Deze mod mag niet samen met de mods van de ZELK-server.', step: SEE_WHY },
    mods_uninstall: { sentence: 'Een andere mod heeft deze mod nodig.', step: 'Verwijder eerst die andere mod.' },
    mods_toggle: { sentence: 'Een andere mod heeft deze mod nodig.', step: 'Zet eerst die andere mod uit.' },
    cosmetics_list: LINK_FIRST,
    cosmetics_wallet: LINK_FIRST,
    cosmetics_sync: LINK_FIRST,
    shop_packs: LINK_FIRST,
    shop_checkout: LINK_FIRST,
    cosmetics_buy: BUY_REFUSED,
    cosmetics_equip: { sentence: 'Dit item kun je nu niet dragen.', step: SEE_WHY },
    gallery_share: WEBHOOK_GONE,
    upload_log: { sentence: 'De ZELK-website nam het logbestand niet aan.', step: TRY_AGAIN_OR_TELL },
  },
  busy: { '*': { sentence: 'De launcher is hier al mee bezig.', step: 'Wacht tot dat klaar is en probeer het dan opnieuw.' } },
  stopped: {
    '*': { sentence: 'Dit is afgebroken voordat het klaar was.', step: 'Begin opnieuw wanneer je wilt.' },
    link_poll: { sentence: 'Het koppelverzoek is verlopen.', step: 'Begin opnieuw met koppelen.' },
    browser_login: { sentence: 'Inloggen is afgebroken.', step: 'Log opnieuw in wanneer je wilt.' },
  },
  not_configured: {
    '*': { sentence: 'Dit onderdeel is in deze launcher niet ingesteld.', step: ASK_ADMINS },
    gallery_share: { sentence: 'Er is nog geen Discord-webhook om naar te delen.', step: 'Stel er een in bij de galerij en probeer het opnieuw.' },
  },
};

// A few failures of the play command from a service say what it means for the game.
const PLAY_FROM: Partial<Record<FailureService, Partial<Record<FailureKind, string>>>> = {
  game_files: {
    offline: 'De server met de spelbestanden is niet bereikbaar, dus het spel kon niet worden bijgewerkt.',
    not_found: 'De server met de spelbestanden heeft ze nu niet klaarstaan.',
  },
  java: {
    offline: 'De Java-downloaddienst is niet bereikbaar, dus Java kon niet worden gedownload.',
  },
};

function adviceFor(f: Failure): Advice {
  if (f.reason === 'stalled') return stalled(f);
  if (inOwnWords(f.reason)) {
    const untold = OWN_WORDS[f.reason];
    if (untold) return untold;
  } else if (f.kind === 'not_configured' && f.reason) {
    return NOT_SET_UP[f.reason];
  }
  const rows = ADVICE[f.kind];
  const own = f.command && Object.hasOwn(rows, f.command) ? (rows[f.command as CommandName] ?? null) : null;
  const fromService = f.service ? FROM_SERVICE[f.kind]?.(SERVICE_NAME[f.service]) : undefined;
  // A failure from a service names it. A command's own row wins for the update server,
  // for the webhook (it is one address the player set up), and for a refusal by the
  // website: it refuses one action (a purchase, a wallet without a link, a log), not the
  // player, so its row says what that means.
  const ownWins = own && (f.service === 'updates' || f.service === 'webhook' || (f.service === 'website' && f.kind === 'refused'));
  if (fromService && !ownWins) {
    if (f.command === 'play') {
      const sentence = (f.service && PLAY_FROM[f.service]?.[f.kind]) ?? fromService.sentence;
      return { sentence, step: PLAY_STEP[f.kind] ?? fromService.step };
    }
    return fromService;
  }
  return own ?? rows['*'];
}

/**
 * The player's sentence for a failure, and the command's text for "Details". The
 * sentence comes from the kind, service and reason the launcher named and the command
 * that failed; the text is only shown: behind "Details", or, for a refusal the launcher
 * tells in its own words, as the sentence itself.
 */
export function playerError(reason: Failure | string): PlayerError {
  // A text is the page's own sentence (a failure always arrives as a Failure).
  if (typeof reason === 'string') return { sentence: reason, details: null };
  const failure = toFailure(reason);
  const text = failure.text.trim();
  if (text && inOwnWords(failure.reason)) return { sentence: text, details: null };
  const advice = adviceFor(failure);
  return { sentence: `${advice.sentence} ${advice.step}`, details: text || null };
}
