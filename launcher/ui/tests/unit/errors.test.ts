import { describe, expect, it } from 'vitest';
import { playerError } from '../../src/lib/errors';
import { Failure, FAILURE_KINDS, type FailureKind } from '../../src/lib/failure';

// What the player may never read without opening "Details".
const RAW = /https?:|%[0-9a-fA-F]{2}|os error|\b\d{3}\b|\b[a-z]+[A-Z]\w*|\.json|\/\w+\//;

// A text no command should show as its sentence: an English client text with an address.
const CLIENT = 'error sending request for url (https://api.zelk.test/x?y=%5B): tcp connect error (os error 111)';

describe('the sentence by kind', () => {
  // Every kind once, with a text that cannot stand on its own.
  it.each<[FailureKind, string]>([
    ['other', 'Dat lukte niet. Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.'],
    ['invalid', 'Iets hieraan is niet zoals het hoort. Controleer wat je hebt ingevuld of gekozen en probeer het opnieuw.'],
    ['not_found', 'Dit is er niet (meer). Probeer het opnieuw; blijft het zo, meld het dan bij de beheerders.'],
    ['no_access', 'De launcher mag hier niet lezen of schrijven. Kies een andere map of geef de launcher schrijfrechten, en probeer het opnieuw.'],
    ['disk_full', 'De schijf is vol. Maak ruimte vrij en probeer het opnieuw.'],
    ['offline', 'Er is geen verbinding met de server. Controleer je internetverbinding en probeer het opnieuw.'],
    ['server', 'De server gaf een fout of een antwoord dat de launcher niet kon lezen. Probeer het over een paar minuten opnieuw.'],
    ['refused', 'De server liet je niet binnen. Log opnieuw in en probeer het nog eens.'],
    ['busy', 'De launcher is hier al mee bezig. Wacht tot dat klaar is en probeer het dan opnieuw.'],
    ['stopped', 'Dit is afgebroken voordat het klaar was. Begin opnieuw wanneer je wilt.'],
    ['not_configured', 'Dit onderdeel is in deze launcher niet ingesteld. Vraag de beheerders van de server ernaar.'],
  ])('%s', (kind, sentence) => {
    const e = playerError(new Failure(CLIENT, kind, 'gallery_open'));
    expect(e.sentence).toBe(sentence);
    expect(e.details).toBe(CLIENT);
    expect(e.sentence).not.toMatch(RAW);
  });

  it('has a sentence for every kind the launcher names', () => {
    for (const kind of FAILURE_KINDS) expect(playerError(new Failure('x', kind)).sentence).not.toBe('x');
  });
});

describe("the launcher's own text", () => {
  it.each<[string, FailureKind, string, boolean]>([
    // a whole sentence stands; "other" adds no guess, a kind with a step adds it once
    ['Er loopt al een start.', 'other', 'Er loopt al een start.', false],
    ['Die speler bestaat niet.', 'not_found', 'Die speler bestaat niet. Probeer het opnieuw; blijft het zo, meld het dan bij de beheerders.', false],
    ['Geen refresh token. Log opnieuw in.', 'refused', 'Geen refresh token. Log opnieuw in.', false],
    ['Het koppelverzoek is verlopen. Probeer opnieuw.', 'stopped', 'Het koppelverzoek is verlopen. Probeer opnieuw.', false],
    ['Staat de server aan?', 'offline', 'Staat de server aan?', false],
    // a bare short text, a lower-case fragment, a key or a number is no sentence
    ['Fout: x', 'other', 'Dat lukte niet. Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.', true],
    ['updates zijn uitgeschakeld: geen sleutel', 'not_configured', 'Dit onderdeel is in deze launcher niet ingesteld. Vraag de beheerders van de server ernaar.', true],
    // the lead before a reason or a technical part stands, the rest waits behind "Details"
    ['Koppelen staat uit: linkApiUrl is niet ingesteld.', 'not_configured', 'Koppelen staat uit. Vraag de beheerders van de server ernaar.', true],
    ['Modrinth niet bereikbaar: error sending request for url (https://api.modrinth.com/v2/search?facets=%5B%5D): tcp connect error (os error 111)', 'offline', 'Modrinth niet bereikbaar. Controleer je internetverbinding en probeer het opnieuw.', true],
    ['Kan niet aan: conflict met optifine (ZELK)', 'invalid', 'Kan niet aan: conflict met optifine (ZELK). Controleer wat je hebt ingevuld of gekozen en probeer het opnieuw.', false],
    ['Dit is geen Discord-webhook (https://discord.com/api/webhooks/...).', 'invalid', 'Dit is geen Discord-webhook. Controleer wat je hebt ingevuld of gekozen en probeer het opnieuw.', true],
    ['Kan niet (meer) koppelen (fout (https://x.test/a)).', 'other', 'Kan niet (meer) koppelen. Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.', true],
    ['Updates niet bereikbaar', 'offline', 'Updates niet bereikbaar. Controleer je internetverbinding en probeer het opnieuw.', false],
    ['Schijf vol (os error 28)', 'disk_full', 'De schijf is vol. Maak ruimte vrij en probeer het opnieuw.', true],
    // the system's words about this computer never lead
    ['Toegang geweigerd.', 'no_access', 'De launcher mag hier niet lezen of schrijven. Kies een andere map of geef de launcher schrijfrechten, en probeer het opnieuw.', true],
    ['No space left on device', 'disk_full', 'De schijf is vol. Maak ruimte vrij en probeer het opnieuw.', true],
    ['', 'other', 'Dat lukte niet. Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.', false],
  ])('%s (%s)', (text, kind, sentence, hasDetails) => {
    const e = playerError(new Failure(text, kind, 'social_action'));
    expect(e.sentence).toBe(sentence);
    expect(e.details).toBe(hasDetails ? text : null);
  });

  it('a bare text from the page itself reads as a failure of the kind "other"', () => {
    expect(playerError('Fout: x').details).toBe('Fout: x');
  });
});

describe('sentences of a command of their own', () => {
  const MANIFEST = (why: string) => `De ZELK-bestanden zijn niet te downloaden (${why}). Staat de server aan? Probeer het zo opnieuw.`;
  it.each<[string, FailureKind, string, string]>([
    ['play', 'not_found', MANIFEST('Server gaf HTTP 404 Not Found'), 'De ZELK-server heeft de spelbestanden nu niet klaarstaan. Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.'],
    ['play', 'offline', MANIFEST('tcp connect error: Connection refused (os error 111)'), 'De ZELK-server is niet bereikbaar, dus het spel kon niet worden bijgewerkt. Controleer je internetverbinding en druk opnieuw op Spelen.'],
    ['play', 'server', MANIFEST('Server gaf HTTP 503'), 'De ZELK-server heeft het even druk of is in onderhoud. Druk over een paar minuten opnieuw op Spelen.'],
    // a failure that names no kind (a start from the command line) says nothing it cannot know
    ['play', 'other', MANIFEST('operation timed out'), 'Het spel kon niet starten. Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.'],
    ['play', 'disk_full', 'Schijf vol (os error 28)', 'De schijf is vol. Maak ruimte vrij en druk opnieuw op Spelen.'],
    // the updater's own text never leads, whatever its kind
    ['update_install', 'busy', 'Download request failed: busy', 'De launcher is hier al mee bezig. Wacht tot dat klaar is en probeer het dan opnieuw.'],
    ['updates', 'offline', 'Updates niet bereikbaar', 'De updates van de website zijn nu niet te laden. Probeer het zo opnieuw.'],
    // a kind without a row of the command's own reads as for any command
    ['play', 'busy', 'Er loopt al een start.', 'Er loopt al een start. Wacht tot dat klaar is en probeer het dan opnieuw.'],
  ])('%s, %s', (command, kind, text, sentence) => {
    const e = playerError(new Failure(text, kind, command));
    expect(e.sentence).toBe(sentence);
    // the launcher's text stays whole behind "Details", and no step is said twice
    expect(e.details).toBe(sentence.startsWith(text) ? null : text);
    expect(e.sentence.match(/Probeer|opnieuw op Spelen/gi)?.length ?? 0).toBeLessThanOrEqual(1);
    expect(e.sentence).not.toContain('Staat de server aan?');
  });
});
