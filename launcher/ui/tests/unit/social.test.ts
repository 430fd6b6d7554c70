import { describe, expect, it } from 'vitest';
import { actionBody, friendServer, readFriends, readSocial } from '../../src/lib/social';

describe('social state as the page reads it', () => {
  it('takes requests, invites and the party, skipping entries without id or name', () => {
    const view = readSocial({
      requests: [{ uuid: 'a', name: 'Anna' }, 7, { name: 5 }, {}],
      partyInvites: [{ uuid: 'b' }],
      party: { leader: 'a', members: [{ uuid: 'a', name: 'Anna' }] },
    });
    expect(view.requests).toEqual([{ id: 'a', name: 'Anna' }, { id: '', name: '5' }]);
    expect(view.invites).toEqual([{ id: 'b', name: 'b' }]);
    expect(view.party).toEqual({ leader: 'a', members: [{ id: 'a', name: 'Anna' }] });
  });

  it.each([null, [], 'tekst', { party: { members: [] } }, { party: null, requests: {} }])(
    'an unexpected shape %j shows nothing instead of failing',
    (state) => {
      expect(readSocial(state)).toEqual({ requests: [], party: null, invites: [] });
    },
  );

  it('a friend joins only while online and only on the server the website names', () => {
    const state = { friends: [{ uuid: 'x', online: true, server: 'mc.test' }, { uuid: 'y', online: 'true', server: 'mc.test' }] };
    expect(friendServer(state, 'x')).toBe('mc.test');
    expect(friendServer(state, 'y')).toBe('');
    expect(friendServer(state, 'z')).toBe('');
    expect(friendServer(null, 'x')).toBe('');
  });
});

describe('friends list', () => {
  it('sorts by status then name, and reads an unknown status as offline', () => {
    const list = readFriends([
      { id: 'c', name: 'Cees', status: 'offline', activity: 'Offline' },
      { id: 'b', name: 'Bas', status: 'online', activity: 'Bouwt op mc' },
      { id: 'a', name: 'Ali', status: 'weg', activity: '' },
      { id: null, name: null, status: 'offline', activity: 'Offline' },
      { id: 'd', name: 'Dirk', status: 'in-stad', activity: '' },
    ]);
    expect(list.map((f) => [f.name, f.status])).toEqual([
      ['Dirk', 'in-stad'],
      ['Bas', 'online'],
      ['Ali', 'offline'],
      ['Cees', 'offline'],
    ]);
  });

  it('orders names as a Dutch reader counts, and keeps one of each repeated friend', () => {
    const list = readFriends([
      { id: 'x1001', name: 'Speler1001', status: 'online', activity: '' },
      { id: 'x101', name: 'speler101', status: 'online', activity: '' },
      { id: 'x9', name: 'Speler9', status: 'online', activity: '' },
      { id: 'x9', name: 'Speler9 (nog eens)', status: 'online', activity: '' },
      { id: null, name: 'Zonder id', status: 'offline', activity: '' },
      { id: null, name: 'Zonder id', status: 'offline', activity: '' },
    ]);
    expect(list.map((f) => f.name)).toEqual(['Speler9', 'speler101', 'Speler1001', 'Zonder id']);
    expect(readSocial({ requests: [{ uuid: 'a', name: 'A' }, { uuid: 'a', name: 'A' }] }).requests).toHaveLength(1);
  });

  it('a friends source answered unchanged that is not a list shows no friends', () => {
    expect(readFriends({ friends: [] })).toEqual([]);
  });
});

describe('action bodies', () => {
  it.each([
    ['/friend/request', '  Anna ', { name: 'Anna' }],
    ['/friend/accept', { id: 'u1', name: 'A' }, { uuid: 'u1' }],
    ['/party/kick', { id: 'u2', name: 'B' }, { uuid: 'u2' }],
    ['/party/leave', { id: 'u3', name: 'C' }, {}],
  ] as const)('%s', (path, target, body) => {
    expect(actionBody(path, target)).toEqual(body);
  });
});
