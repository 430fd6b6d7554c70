import { describe, expect, it } from 'vitest';
import {
  compatLines, hitInstalled, paging, pictureUrl, policyLead, pttChoices, rememberTitles, sourceText,
  type InstalledMod, type ModPolicy,
} from '../../src/lib/mods';

function mod(over: Partial<InstalledMod> = {}): InstalledMod {
  return {
    projectId: 'AANobbMI', slug: 'sodium', title: 'Sodium', versionId: 'v1', versionNumber: '0.5.8', fileName: 'sodium.jar',
    sha512: '', sha1: '', enabled: true, iconUrl: null, requiredBy: [], source: 'gebruiker', ...over,
  };
}

describe('search paging', () => {
  it.each([
    [0, 0, { page: 1, pages: 1, previous: null, next: null }],
    [0, 30, { page: 1, pages: 1, previous: null, next: null }],
    [0, 31, { page: 1, pages: 2, previous: null, next: 30 }],
    [30, 95, { page: 2, pages: 4, previous: 0, next: 60 }],
    [90, 95, { page: 4, pages: 4, previous: 60, next: null }],
    // a total that shrank under the page the player was on
    [120, 40, { page: 2, pages: 2, previous: 0, next: null }],
  ])('offset %i of %i hits', (offset, total, want) => {
    expect(paging(offset, total)).toEqual(want);
  });
});

describe('texts from outside', () => {
  it.each([
    ['https://cdn.modrinth.com/data/AANobbMI/icon.png', true],
    ['http://cdn.modrinth.com/icon.png', false],
    ['javascript:alert(1)', false],
    ['data:image/png;base64,AAAA', false],
    ['icon.png', false],
    ['', false],
    [null, false],
  ])('picture %j is shown: %s', (url, shown) => {
    expect(pictureUrl(url)).toBe(shown ? url : null);
  });
});

describe('installed mods', () => {
  it('says why a mod is there', () => {
    expect(sourceText(mod())).toBe('Zelf gekozen');
    expect(sourceText(mod({ source: 'extra' }))).toBe('Extra van de launcher');
    expect(sourceText(mod({ source: 'afhankelijkheid', requiredBy: ['Iris', 'Indium'] }))).toBe('Nodig voor Iris, Indium');
    expect(sourceText(mod({ source: 'afhankelijkheid' }))).toBe('Geïnstalleerd als afhankelijkheid');
  });

  it('names clashes and missing mods, a required id by the title of a mod the page knows, never as the id', () => {
    const mods = [mod(), mod({ projectId: 'YL57xq9U', slug: 'iris', title: 'Iris' })];
    const check = (requires: string[]) => compatLines({ projectId: 'x', conflicts: [], requires, ok: false }, mods);
    expect(compatLines({ projectId: 'YL57xq9U', conflicts: [], requires: [], ok: true }, mods)).toEqual([]);
    expect(compatLines(undefined, mods)).toEqual([]);
    expect(
      compatLines({ projectId: 'x', conflicts: ['optifine (ZELK) (Iris en OptiFine doen allebei shaders)'], requires: ['AANobbMI', 'P7dR8mSH'], ok: false }, mods),
    ).toEqual(['Botst met optifine (ZELK) (Iris en OptiFine doen allebei shaders)', 'Heeft ook nodig: Sodium en nog een mod die niet geïnstalleerd is']);
    expect(check(['P7dR8mSH', '9s6osm5g'])).toEqual(['Heeft nog 2 mods nodig die niet geïnstalleerd zijn']);
    // a name from the launcher's own table stays as it is
    expect(check(['Cloth Config'])).toEqual(['Heeft ook nodig: Cloth Config']);
    rememberTitles([{ projectId: '9s6osm5g', title: 'Cloth Config API' }]);
    expect(check(['9s6osm5g'])).toEqual(['Heeft ook nodig: Cloth Config API']);
  });
});

describe('server rules', () => {
  const policy = (over: Partial<ModPolicy>): ModPolicy => ({ mode: 'blocklist', blocked: [], blockedKeywords: [], allowed: [], ...over });
  it.each([
    [policy({ mode: 'allowlist', allowed: ['sodium'] }), 'Op deze server zijn alleen de mods hieronder toegestaan.'],
    [policy({ mode: 'allowlist' }), 'Op deze server zijn geen extra mods toegestaan.'],
    [policy({}), 'Op deze server zijn alle mods toegestaan.'],
    [policy({ blockedKeywords: ['xray'] }), 'De meeste mods zijn toegestaan. Mods die valsspelen mogelijk maken niet.'],
    // only the exact word selects the allowlist, as in the launcher
    [policy({ mode: 'Allowlist', allowed: ['sodium'] }), 'Op deze server zijn alle mods toegestaan.'],
  ])('%j', (p, lead) => {
    expect(policyLead(p)).toBe(lead);
  });
});

describe('push-to-talk keys', () => {
  it('offers the known keys, with a key of the player\'s own first', () => {
    expect(pttChoices('key.keyboard.v')[0].value).toBe('key.keyboard.caps.lock');
    expect(pttChoices('key.keyboard.f13')[0]).toEqual({ value: 'key.keyboard.f13', label: 'key.keyboard.f13' });
    expect(pttChoices('')[0]).toEqual({ value: '', label: 'Geen toets' });
  });
});

describe('a search hit as installed', () => {
  const hit = (projectId: string, installed: boolean) => ({
    projectId, slug: '', title: '', author: '', description: '', downloads: 0, iconUrl: null, categories: [],
    available: true, latestVersion: null, blocked: null, installed,
  });
  const atSearch = new Set(['mine']);
  it.each([
    ['installed since the search', hit('new', false), new Set(['mine', 'new']), true],
    ['the player removed it since', hit('mine', true), new Set<string>(), false],
    ["the server's own mod stays marked", hit('server', true), new Set<string>(), true],
    ['never installed', hit('other', false), new Set(['mine']), false],
  ])('%s', (_name, h, now, want) => {
    expect(hitInstalled(h, now, atSearch)).toBe(want);
  });
});
