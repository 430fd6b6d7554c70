import { describe, expect, it } from 'vitest';
import { playerError, type PlayerError } from '../../src/lib/errors';
import { Failure } from '../../src/lib/failure';
import { FAILURE_KINDS, FAILURE_REASONS, FAILURE_SERVICES, type CommandName, type FailureKind, type FailureReason, type FailureService } from '../../src/lib/surface';

// A launcher text that must never be the sentence, only the details.
const CLIENT = 'error sending request for url (https://api.zelk.test/x?y=%5B): tcp connect error (os error 111)';
// A launcher text that reads like a sentence: still only the details.
const READABLE = 'Er loopt al een start.';

type Row = [FailureKind, FailureService | null, CommandName, string];
const OWN_WORDS: FailureReason[] = ['game_folder', 'unsupported_version'];

describe('the sentence by kind, service and command', () => {
  it.each<Row>([
    // a failure from a service names that service, whatever the command
    ['server', 'java', 'play', 'De Java-downloaddienst heeft het even druk of gaf een antwoord dat niet klopt. Druk over een paar minuten opnieuw op Spelen.'],
    ['offline', 'java', 'play', 'De Java-downloaddienst is niet bereikbaar, dus Java kon niet worden gedownload. Controleer je internetverbinding en druk opnieuw op Spelen.'],
    ['server', 'game_files', 'play', 'De server met de spelbestanden heeft het even druk of gaf een antwoord dat niet klopt. Druk over een paar minuten opnieuw op Spelen.'],
    ['not_found', 'game_files', 'play', 'De server met de spelbestanden heeft ze nu niet klaarstaan. Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.'],
    ['offline', 'game_files', 'play', 'De server met de spelbestanden is niet bereikbaar, dus het spel kon niet worden bijgewerkt. Controleer je internetverbinding en druk opnieuw op Spelen.'],
    ['refused', 'signin', 'play', 'De inlogdienst van Microsoft liet je niet binnen. Log opnieuw in en probeer het nog eens.'],
    ['not_found', 'mods', 'mods_install', 'Modrinth heeft dit niet (meer). Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.'],
    ['offline', 'mods', 'mods_search', 'Modrinth is niet bereikbaar. Controleer je internetverbinding en probeer het opnieuw.'],
    ['server', 'website', 'shop_packs', 'De ZELK-website heeft het even druk of gaf een antwoord dat niet klopt. Probeer het over een paar minuten opnieuw.'],
    ['offline', 'updates', 'update_check', 'De updateserver is niet bereikbaar. Controleer je internetverbinding en probeer het opnieuw.'],
    // a local failure with a row of its command's own
    ['refused', null, 'mods_uninstall', 'Een andere mod heeft deze mod nodig. Verwijder eerst die andere mod.'],
    ['refused', null, 'social_get', 'Koppel eerst je account. Koppel je account met de website en probeer het opnieuw.'],
    // a refusal by the website is about the action: the command's row says what it means
    ['refused', 'website', 'cosmetics_buy', 'Deze aankoop kan niet. Bekijk de details voor de reden.'],
    ['refused', null, 'cosmetics_buy', 'Deze aankoop kan niet. Bekijk de details voor de reden.'],
    ['refused', 'website', 'cosmetics_wallet', 'Koppel eerst je account. Koppel je account met de website en probeer het opnieuw.'],
    ['refused', 'website', 'news', 'De ZELK-website liet je niet binnen. Log opnieuw in en probeer het nog eens.'],
    ['disk_full', null, 'play', 'De schijf is vol. Maak ruimte vrij en druk opnieuw op Spelen.'],
    ['server', null, 'update_install', 'De nieuwe versie kon niet worden gedownload of klopte niet. Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.'],
    // no service named: the kind's own sentence, never a guess at one
    ['offline', null, 'gallery_share', 'Er is geen verbinding. Controleer je internetverbinding en probeer het opnieuw.'],
    // the webhook is an address the player set up; the log upload goes to the website
    ['offline', 'webhook', 'gallery_share', 'Discord is niet bereikbaar. Controleer je internetverbinding en probeer het opnieuw.'],
    ['not_found', 'webhook', 'gallery_share', 'De Discord-webhook werkt niet (meer). Stel bij de galerij een nieuwe webhook in en probeer het opnieuw.'],
    ['refused', 'webhook', 'gallery_share', 'De Discord-webhook werkt niet (meer). Stel bij de galerij een nieuwe webhook in en probeer het opnieuw.'],
    ['refused', 'website', 'upload_log', 'De ZELK-website nam het logbestand niet aan. Probeer het opnieuw; blijft het zo, meld het dan bij de beheerders.'],
    ['server', 'website', 'upload_log', 'De ZELK-website heeft het even druk of gaf een antwoord dat niet klopt. Probeer het over een paar minuten opnieuw.'],
    ['other', null, 'play', 'Het spel kon niet starten. Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.'],
    ['busy', null, 'play', 'De launcher is hier al mee bezig. Wacht tot dat klaar is en probeer het dan opnieuw.'],
  ])('%s from %s (%s)', (kind, service, command, sentence) => {
    for (const text of [CLIENT, READABLE]) {
      const e = playerError(new Failure(text, kind, command, service));
      expect(e.sentence).toBe(sentence);
      expect(e.details).toBe(text);
    }
  });

  it('a 404 is never "not reachable"', () => {
    for (const service of FAILURE_SERVICES) {
      expect(playerError(new Failure(CLIENT, 'not_found', 'mods_install', service)).sentence).not.toMatch(/niet bereikbaar/);
    }
  });

  it('a sentence for every kind, service and reason, never the text itself', () => {
    for (const kind of FAILURE_KINDS) {
      for (const service of [null, ...FAILURE_SERVICES]) {
        for (const reason of [null, ...FAILURE_REASONS]) {
          // a refusal in the launcher's own words is the one case whose text is the sentence
          const text = reason && OWN_WORDS.includes(reason) ? '' : READABLE;
          const e = playerError(new Failure(text, kind, '', service, reason));
          expect(e.sentence).toMatch(/^\p{Lu}.*[.!?]$/u);
          expect(e.sentence).not.toContain(READABLE);
        }
      }
    }
  });
});

describe('a download that stopped coming', () => {
  it.each<[FailureService | null, CommandName, string]>([
    ['java', 'play', 'De download van de Java-downloaddienst stokt. Druk zo opnieuw op Spelen; stokt hij steeds, controleer dan je internetverbinding.'],
    ['game_files', 'play', 'De download van de server met de spelbestanden stokt. Druk zo opnieuw op Spelen; stokt hij steeds, controleer dan je internetverbinding.'],
    ['updates', 'update_install', 'De download van de updateserver stokt. Probeer het zo opnieuw; stokt hij steeds, controleer dan je internetverbinding.'],
    ['mods', 'mods_install', 'De download van Modrinth stokt. Probeer het zo opnieuw; stokt hij steeds, controleer dan je internetverbinding.'],
    [null, 'gallery_share', 'De download stokt. Probeer het zo opnieuw; stokt hij steeds, controleer dan je internetverbinding.'],
  ])('from %s (%s) is said as such, never as a service out of reach', (service, command, sentence) => {
    for (const kind of ['offline', 'server'] as FailureKind[]) {
      const e = playerError(new Failure('antwoord van api.adoptium.test stokt', kind, command, service, 'stalled'));
      expect(e.sentence).toBe(sentence);
      expect(e.details).toBe('antwoord van api.adoptium.test stokt');
    }
  });
});

describe('what is not set up, by the reason the launcher names', () => {
  it.each<[FailureReason | null, string]>([
    ['link_off', 'De ZELK-website is in deze launcher niet ingesteld. Vraag de beheerders van de server ernaar.'],
    ['updates_off', 'Deze versie van de launcher werkt zichzelf niet bij. Haal een nieuwe versie bij de beheerders.'],
    ['signin_off', 'Inloggen met Microsoft is in deze launcher niet ingesteld. Vraag de beheerders van de server ernaar.'],
    ['insecure_address', 'Een adres in deze launcher is niet veilig ingesteld (geen https). Meld het bij de beheerders.'],
    [null, 'Dit onderdeel is in deze launcher niet ingesteld. Vraag de beheerders van de server ernaar.'],
  ])('%s', (reason, sentence) => {
    // the text that once told these apart decides nothing any more
    const e = playerError(new Failure('Koppelen staat uit: linkApiUrl is niet ingesteld.', 'not_configured', 'updates', 'website', reason));
    expect(e.sentence).toBe(sentence);
  });
});

describe('a refusal the launcher tells in its own words', () => {
  const FOLDER = 'De launcher gebruikt de map /home/speler/.zelk/mods (een link naar /media/usb/mods) niet: die map is er niet. Sluit de schijf met die map aan of zet er een gewone map neer.';
  const VERSION = 'Deze launcher ondersteunt Minecraft 1.16.4 niet. Meld het bij de beheerders van de server.';
  it.each<[FailureKind, CommandName, FailureReason | null, string, PlayerError]>([
    // the launcher's text names the folder and what to do: it is the sentence, said once
    ['no_access', 'play', 'game_folder', FOLDER, { sentence: FOLDER, details: null }],
    ['invalid', 'set_game_dir', 'game_folder', `  ${FOLDER}\n`, { sentence: FOLDER, details: null }],
    ['not_found', 'mods_install', 'game_folder', FOLDER, { sentence: FOLDER, details: null }],
    // a version this launcher cannot start: no "try again", trying cannot mend it
    ['other', 'play', 'unsupported_version', VERSION, { sentence: VERSION, details: null }],
    ['other', 'play', 'unsupported_version', '', { sentence: 'Deze launcher ondersteunt de spelversie van de server niet. Meld het bij de beheerders van de server.', details: null }],
    // any other reason keeps the page's own sentence, the text under "Details"
    ['not_configured', 'play', 'signin_off', VERSION, { sentence: 'Inloggen met Microsoft is in deze launcher niet ingesteld. Vraag de beheerders van de server ernaar.', details: VERSION }],
    ['no_access', 'play', null, FOLDER, { sentence: 'De launcher mag niet in je spelmap schrijven. Geef de launcher schrijfrechten of kies in Instellingen › Opslag een andere map, en druk opnieuw op Spelen.', details: FOLDER }],
  ])('%s from %s, reason %s', (kind, command, reason, text, shown) => {
    const e = playerError(new Failure(text, kind, command, null, reason));
    expect(e).toEqual(shown);
    if (reason && OWN_WORDS.includes(reason)) expect(e.sentence).not.toMatch(/probeer het (opnieuw|nog eens)|opnieuw op Spelen/i);
  });
});

it("a text is the page's own sentence; a failure without a text has no details", () => {
  expect(playerError('Speler speelt op een server die niet in de launcher staat.')).toEqual({ sentence: 'Speler speelt op een server die niet in de launcher staat.', details: null });
  expect(playerError(new Failure('', 'other')).details).toBeNull();
});
