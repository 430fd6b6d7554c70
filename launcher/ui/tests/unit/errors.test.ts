import { describe, expect, it } from 'vitest';
import { playerError } from '../../src/lib/errors';

// What the player may never read without opening "Details".
const RAW = /https?:|%[0-9a-fA-F]{2}|os error|\b\d{3}\b|\b[a-z]+[A-Z]\w*|\.json|\/\w+\//;

describe('player error sentences', () => {
  it.each([
    // the launcher's own Dutch texts stay as they are, with nothing behind "Details"
    ['Er loopt al een start.', 'Er loopt al een start.', false],
    ['Bestand bestaat niet (meer).', 'Bestand bestaat niet (meer).', false],
    ['Geen refresh token. Log opnieuw in.', 'Geen refresh token. Log opnieuw in.', false],
    // a Dutch lead keeps its words; the client's text goes behind "Details"
    [
      'Modrinth niet bereikbaar: error sending request for url (https://api.modrinth.com/v2/search?facets=%5B%5B%22x%22%5D%5D): error trying to connect: tcp connect error: Connection refused (os error 111)',
      'Modrinth niet bereikbaar. Controleer je internetverbinding en probeer het opnieuw.',
      true,
    ],
    ['Schijf vol (os error 28)', 'Schijf vol. Maak ruimte vrij en probeer het opnieuw.', true],
    ['Discord koppelen is nog niet ingesteld (discordClientId in launcher.json).', 'Discord koppelen is nog niet ingesteld. Vraag de beheerders van de server ernaar.', true],
    ['Koppelen staat uit: linkApiUrl is niet ingesteld.', 'Koppelen staat uit. Vraag de beheerders van de server ernaar.', true],
    ['Fout: Manifest niet bereikbaar: dns error: failed to lookup address', 'Manifest niet bereikbaar. Controleer je internetverbinding en probeer het opnieuw.', true],
    // English from below the launcher: a sentence by the kind of failure
    [
      'Download request failed with status: 404 Not Found (https://cdn.zelk.test/client.jar)',
      'De server heeft dit nu niet. Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.',
      true,
    ],
    ['Permission denied (os error 13)', 'De launcher mag hier niet lezen of schrijven. Kies een andere map of geef de launcher schrijfrechten, en probeer het opnieuw.', true],
    ['No such file or directory (os error 2)', 'Een bestand ontbreekt. Probeer het opnieuw; lukt het niet, kijk dan in Instellingen › Opslag of de spelmap er nog is.', true],
    ['operation timed out', 'De server antwoordde niet op tijd. Controleer je internetverbinding en probeer het opnieuw.', true],
    ['invalid args `path` for command `gallery_open`: missing', 'Dat lukte niet. Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.', true],
    // a bare text is no sentence
    ['Fout: x', 'Dat lukte niet. Probeer het opnieuw. Lukt het dan nog niet, stuur de details naar de beheerders.', true],
    // a text that already says what to do gets no second step
    [
      'De ZELK-bestanden zijn niet te downloaden (error sending request for url (https://zelk.test/manifest.json)). Staat de server aan? Probeer het zo opnieuw.',
      'De ZELK-bestanden zijn niet te downloaden. Staat de server aan? Probeer het zo opnieuw.',
      true,
    ],
  ])('%s', (raw, sentence, hasDetails) => {
    const e = playerError(raw);
    expect(e.sentence).toBe(sentence);
    expect(e.details).toBe(hasDetails ? raw : null);
    if (hasDetails) expect(e.sentence).not.toMatch(RAW);
  });
});

describe('sentences of a command of their own', () => {
  const MANIFEST = (why: string) => `De ZELK-bestanden zijn niet te downloaden (${why}). Staat de server aan? Probeer het zo opnieuw.`;
  it.each([
    [
      'play',
      MANIFEST('Server gaf HTTP 404 Not Found'),
      'De ZELK-server heeft de spelbestanden nu niet klaarstaan. Probeer het later opnieuw; blijft het zo, meld het dan bij de beheerders.',
    ],
    [
      'play',
      MANIFEST('error sending request for url (https://zelk.test/m.json): tcp connect error: Connection refused (os error 111)'),
      'De ZELK-server is niet bereikbaar, dus het spel kon niet worden bijgewerkt. Controleer je internetverbinding en druk opnieuw op Spelen.',
    ],
    ['play', MANIFEST('operation timed out'), 'De ZELK-server antwoordde niet op tijd. Controleer je internetverbinding en druk opnieuw op Spelen.'],
    ['play', 'Schijf vol (os error 28)', 'De schijf is vol. Maak ruimte vrij en druk opnieuw op Spelen.'],
    ['updates', 'Updates niet bereikbaar', 'De updates van de website zijn nu niet te laden. Probeer het zo opnieuw.'],
    // a failure without a sentence of the command's own reads as for any command
    ['play', 'Er loopt al een start.', 'Er loopt al een start.'],
  ])('%s: %s', (command, raw, sentence) => {
    const e = playerError(raw, command);
    expect(e.sentence).toBe(sentence);
    // the launcher's text stays whole behind "Details", and no step is said twice
    expect(e.details).toBe(sentence === raw ? null : raw);
    expect(e.sentence.match(/Probeer|druk opnieuw/gi)?.length ?? 0).toBeLessThanOrEqual(1);
    expect(e.sentence).not.toContain('Staat de server aan?');
  });
});
