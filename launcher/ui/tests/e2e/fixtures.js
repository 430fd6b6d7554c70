// What a healthy launcher answers; each test changes only what it is about.
import { modsReplies } from './mods-fixtures.js';


export function defaultSettings(over = {}) {
  return {
    ramMb: 4096,
    tier: 'normaal',
    javaPath: '',
    useBundledJava: true,
    closeOnLaunch: false,
    onPlay: 'tray',
    autoUpdate: false,
    width: 1280,
    height: 720,
    fullscreen: false,
    welcomed: true,
    discordRpc: true,
    server: 'play.zelk.test:25565',
    emoteCamera: 'back',
    freeLook: 'emote',
    maxCacheMb: 1024,
    emoteSpeed: 1.0,
    gameDir: '',
    clientDir: '',
    playViaOfficial: false,
    perfMode: null,
    backgroundDownload: true,
    preloadVehicles: true,
    updatedAt: 1700000000000,
    sidebarCollapsed: false,
    ...over,
  };
}

export const SETTINGS_KEYS = Object.keys(defaultSettings());

export function defaultReplies(skinUrl) {
  const profile = { id: '0f0e0d0c0b0a09080706050403020100', name: 'Speler_Jan', skinUrl };
  const ms = { identity: { gamertag: 'JanGamer', xuid: '2533274', minecraftApproved: true }, profile, note: null };
  return {
    splash_done: { ok: null },
    main_ready: { ok: null },
    'plugin:window|start_dragging': { ok: null },
    'plugin:window|minimize': { ok: null },
    'plugin:window|toggle_maximize': { ok: null },
    'plugin:window|close': { ok: null },
    get_settings: { ok: defaultSettings() },
    save_settings: { ok: null },
    system_info: {
      ok: {
        totalRamMb: 16313,
        detectedJava: ['/usr/lib/jvm/java-21-openjdk-amd64/bin/java'],
        hardware: {
          totalRamMb: 16313,
          cpuCores: 8,
          gpu: 'NVIDIA GeForce RTX 3060',
          gpuVramMb: 12288,
          preset: 'hoog',
          ramMb: 6144,
          renderDistance: 14,
          shaders: true,
        },
      },
    },
    storage_info: {
      ok: {
        root: '/home/speler/.local/share/ZELK RP',
        gameDir: '/home/speler/.local/share/.zelk',
        gameMb: 120.5,
        modsMb: 310.2,
        packsMb: 95.0,
        cacheMb: 40.4,
        logsMb: 12.1,
        skinsMb: 1.5,
        minecraftMb: 820.3,
        javaMb: 145.8,
        totalMb: 1545.8,
        maxCacheMb: 1024,
        leftAlone: null,
        setAside: null,
        // cache, logs and skins, without the two logs clearing keeps
        clearableMb: 53.8,
      },
    },
    clear_cache: {
      ok: {
        root: '/home/speler/.local/share/ZELK RP',
        gameDir: '/home/speler/.local/share/.zelk',
        gameMb: 120.5,
        modsMb: 310.2,
        packsMb: 95.0,
        cacheMb: 0,
        logsMb: 0.2,
        skinsMb: 0,
        minecraftMb: 820.3,
        javaMb: 145.8,
        totalMb: 1492.0,
        maxCacheMb: 1024,
        leftAlone: null,
        setAside: null,
        clearableMb: 0,
      },
    },
    pick_folder: { ok: '/opt/jdk-21' },
    open_dir: { ok: null },
    open_logs: { ok: null },
    open_url: { ok: null },
    app_info: {
      ok: { authMode: 'own-azure', linkEnabled: true, launcher: { kind: 'none', path: null, downloadUrl: 'https://example.test/download' } },
    },
    play: { ok: { mode: 'own-azure', launcher: null, profileFiles: [] } },
    prefetch_start: { ok: null },
    open_official_launcher: { ok: { kind: 'exe', path: '/opt/minecraft-launcher/minecraft-launcher', downloadUrl: 'https://example.test/download' } },
    // The website's parts answered; the launcher tells the page so on their first answer.
    news: answered('website', 'news', NEWS),
    updates: answered('website', 'posts', { posts: UPDATE_POSTS }),
    city_info: answered('website', 'panel', { names: ['Burgemeester Jansen', 'Agent <b>Pieter</b>'], discord: 'https://discord.example.test/zelk', version: '1.21.4', fromPanel: true }),
    app_links: {
      ok: {
        support: 'https://discord.example.test/zelk',
        faq: 'https://zelk.example.test/faq',
        privacy: 'https://zelk.example.test/privacy',
        terms: 'https://zelk.example.test/voorwaarden',
        logUpload: true,
        azureConfigured: true,
        officialLauncher: true,
      },
    },
    upload_log: { ok: 'https://logs.example.test/abc123' },
    download_java: { ok: '/home/speler/.local/share/.zelk/runtime/java-25/bin/java' },
    app_version: { ok: { version: '0.3.39', updateUrl: 'https://zelk.example.test/launcher/update/latest.json' } },
    update_check: { ok: null },
    update_install: { hold: true },
    start_state: {
      ok: { loggedIn: true, ms, link: { uuid: null, name: null } },
    },
    ms_status: { ok: ms },
    current_profile: { ok: profile },
    logout: { ok: null },
    browser_login: { ok: ms },
    link_create: { ok: { code: 'KX7-42P', expiresIn: 600, url: 'https://zelk.example.test/launcher/koppel?state=abc', browserOpened: true } },
    link_poll: { ok: { uuid: null, name: null } },
    link_verify: { ok: { uuid: null, name: null } },
    link_status: { ok: { uuid: null, name: null } },
    link_unlink: { ok: { uuid: null, name: null } },
    accounts_list: {
      ok: [
        { uuid: '0f0e0d0c0b0a09080706050403020100', name: 'Speler_Jan', active: true },
        { uuid: 'aaaabbbbccccddddeeeeffff00001111', name: 'Tweede_Jan', active: false },
      ],
    },
    accounts_set_active: { ok: [] },
    accounts_remove: { ok: [] },
    set_game_dir: {
      ok: {
        root: '/home/speler/.local/share/ZELK RP',
        gameDir: '/mnt/spellen/.zelk',
        gameMb: 120.5, modsMb: 310.2, packsMb: 95.0, cacheMb: 40.4, logsMb: 12.1, skinsMb: 1.5,
        minecraftMb: 820.3, javaMb: 145.8, totalMb: 1545.8, maxCacheMb: 1024, leftAlone: null, setAside: null,
      },
    },
    show_launcher: { ok: null },
    games_running: { ok: 0 },
    prefetch_status: { ok: { state: '', percent: 0, label: '' } },
    servers_status: { ok: SERVERS },
    server_status: { ok: SERVERS[0].status },
    server_offline: { ok: false },
    gallery_list: { ok: GALLERY },
    gallery_thumb: { ok: skinUrl },
    gallery_frames: { ok: [skinUrl, skinUrl, skinUrl] },
    gallery_open: { ok: null },
    gallery_reveal: { ok: null },
    gallery_delete: { ok: null },
    gallery_webhook: { ok: false },
    gallery_set_webhook: { ok: null },
    gallery_share: { ok: 'Gedeeld op Discord' },
    social_get: { ok: SOCIAL },
    social_action: { ok: { ok: true } },
    friends: { ok: FRIENDS },
    friend_join_target: { ok: 'play.zelk.example.test' },
    discord_status: { ok: { linked: false, username: null, configured: true, avatar: null } },
    discord_link: { ok: { linked: true, username: '<i>Jan</i>#0001', configured: true, avatar: null } },
    discord_unlink: { ok: { linked: false, username: null, configured: true, avatar: null } },
    cosmetics_list: { ok: STORE_ITEMS },
    cosmetics_wallet: { ok: { balance: 2000, local: true } },
    cosmetics_buy: { ok: STORE_ITEMS },
    cosmetics_equip: { ok: STORE_ITEMS },
    cosmetics_sync: { ok: STORE_ITEMS },
    wheel_get: { ok: ['emote_zwaaien', '', '', '', '', '', '', ''] },
    wheel_set: { ok: ['emote_zwaaien', '', '', '', '', '', '', ''] },
    shop_packs: { ok: SHOP_PACKS },
    shop_checkout: { ok: 'https://zelk.example.test/betalen/abc' },
    studio_open: { ok: null },
    skin_of: { ok: skinUrl },
    ...modsReplies(),
  };
}

const SHOTS = '/home/speler/.local/share/.zelk/screenshots';
const CLIPS = '/home/speler/.local/share/.zelk/clips';
export const GALLERY = [
  { path: `${SHOTS}/2026-03-12_14.05.11.png`, name: '2026-03-12_14.05.11.png', video: false, size: 2516582, modified: 1773324311000, thumb: true },
  { path: `${CLIPS}/achtervolging.mp4`, name: 'achtervolging.mp4', video: true, size: 9437184, modified: 1773320000000, thumb: true },
  { path: `${CLIPS}/<b>geen-html</b>.avi`, name: '<b>geen-html</b>.avi', video: true, size: 1048576, modified: 1773310000000, thumb: false },
];

export const NEWS = [
  { title: 'Nieuwe wijk geopend', date: '2026-03-10', tag: 'Stad', body: 'De haven is <script>alert(1)</script> open.', image: '', video: '' },
  { title: 'Onderhoud', date: '2026-03-01', tag: 'Nieuws', body: 'Zondag even offline.', image: '', video: '' },
];

export const UPDATE_POSTS = [{ title: 'Versie 2.4', date: '2026-03-08', body: 'Nieuwe <img src=x> voertuigen.' }];

export const SERVERS = [
  {
    name: 'ZELK Stad',
    address: 'play.zelk.test',
    selected: true,
    whitelist: false,
    status: { online: true, players: 87, max: 200, motd: 'Welkom in <i>ZELK</i> Stad', pingMs: 23 },
  },
  {
    name: 'ZELK Test',
    address: 'test.zelk.test:25566',
    selected: false,
    whitelist: true,
    status: { online: false, players: 0, max: 0, motd: 'Server niet bereikbaar', pingMs: 0 },
  },
];

/** Signed in with Microsoft and a website account linked: the store is the community's. */
/** Signed in through the linked website account alone: the store is the website's. */
export function linkedReplies(skinUrl) {
  const start = defaultReplies(skinUrl).start_state.ok;
  const link = { uuid: 'u-77', name: 'Speler_Jan' };
  return {
    start_state: { ok: { ...start, ms: null, link } },
    ms_status: { ok: null },
    link_status: { ok: link },
    cosmetics_wallet: { ok: { balance: 2000, local: false } },
  };
}

export const NOT_LOGGED_IN = {
  start_state: { ok: { loggedIn: false, ms: null, link: { uuid: null, name: null } } },
  ms_status: { ok: null },
  current_profile: { ok: null },
  accounts_list: { ok: [] },
};

// The website's social state: friends as the launcher reads them, plus requests and a party.
export const SOCIAL = {
  friends: [
    { uuid: 'f1', name: 'Stadsbewoner', online: true, tavenmoor: true, server: 'play.zelk.example.test', activity: 'Rijdt taxi' },
    { uuid: 'f2', name: '<b>Markeer</b>', online: true, server: 'PLAY.zelk.example.test:25565', activity: 'Bouwt' },
    { uuid: 'f3', name: 'Slaapkop', online: false },
  ],
  requests: [{ uuid: 'r1', name: 'Nieuweling' }],
  partyInvites: [{ uuid: 'i1', name: 'Feestganger' }],
  party: { leader: 'me', members: [{ uuid: 'me', name: 'Speler_Jan' }, { uuid: 'f1', name: 'Stadsbewoner' }] },
};
export const FRIENDS = [
  { id: 'f3', name: 'Slaapkop', status: 'offline', activity: 'Offline' },
  { id: 'f2', name: '<b>Markeer</b>', status: 'online', activity: 'Bouwt op PLAY.zelk.example.test:25565' },
  { id: 'f1', name: 'Stadsbewoner', status: 'in-stad', activity: 'Rijdt taxi' },
];

// The store as the launcher answers it: a few catalogue capes and emotes (one cape
// animated, one not for sale), a wearable and a creator's cape whose texts hold markup.
export const STORE_ITEMS = [
  { id: 'cape_goud', name: 'Gouden Kluis', category: 'Capes', price: 1200, rarity: 'legendarisch', owned: false, equipped: false, color: '#e7b84a', texture: '/cosmetics/cape_goud.png', description: 'Goud verloop met een munt in het midden.' },
  { id: 'cape_clubnacht', name: 'Clubnacht', category: 'Capes', price: 1600, rarity: 'legendarisch', owned: true, equipped: true, color: '#2c3e50', texture: '/cosmetics/cape_clubnacht.png', description: 'Cape met een clubnacht-ontwerp.', frames: 12, frametime: 2 },
  { id: 'cape_oprichter', name: 'Oprichter', category: 'Capes', price: 0, rarity: 'legendarisch', owned: false, equipped: false, color: '#1a1a1d', texture: '/cosmetics/cape_oprichter.png', description: 'Alleen voor de eerste spelers. Niet te koop.' },
  { id: 'emote_zwaaien', name: 'Zwaaien', category: 'Emotes', price: 0, rarity: 'gewoon', owned: true, equipped: true, color: '#6c5ce7', preview: '/cosmetics/emote_zwaaien.gif', description: 'Doe de zwaaien voor al je vrienden.' },
  { id: 'emote_gebaar_ja', name: 'Ja knikken', category: 'Emotes', price: 0, rarity: 'gewoon', owned: true, equipped: false, color: '#55efc4', preview: '/cosmetics/emote_gebaar_ja.gif', description: 'Doe de ja knikken voor al je vrienden.' },
  { id: 'emote_shuffle', name: 'Shuffle', category: 'Emotes', price: 100, rarity: 'gewoon', owned: false, equipped: false, color: '#2c3e50', preview: '/cosmetics/emote_shuffle.gif', description: 'Doe de shuffle voor al je vriendjes.' },
  { id: 'vleugels_draak_rood', name: 'Vleugels draak rood', category: 'Vleugels', price: 1350, rarity: 'episch', owned: false, equipped: false, color: '#c0392b', slot: 'vleugels', model: '/cosmetics/wearables/vleugels_draak_rood.json', description: 'Vleugels draak rood die meebewegen als je loopt.', scalable: true, animated: true, new: true },
  { id: 'cape_maker_vlam', name: '<b>Vlammen</b>', category: 'Capes', price: 5000, rarity: 'maker', owned: false, equipped: false, color: '#fdd906', texture: '/cosmetics/cape_lavastroom.png', description: '<img src=x onerror=alert(1)>', creator: '<i>Maker</i>' },
];

/** One of the store items with some members changed. */
export function storeItem(id, over = {}) {
  const base = STORE_ITEMS.find((i) => i.id === id);
  if (!base) throw new Error(`no store item ${id}`);
  return { ...base, ...over };
}

export const SHOP_PACKS = {
  packs: [
    { id: 'pack-500', name: 'Handvol munten', coins: 500, price: 4.99 },
    { id: 'pack-1200', name: 'Zak <i>munten</i>', coins: 1200, bonus: 100, price: '€ 9,99' },
    { name: 'Zonder id wordt overgeslagen', coins: 1 },
  ],
};

/**
 * A request to a service that answered, as the launcher answers it: the "service-state"
 * event comes with the first answer only (the launcher tells a change, not each answer).
 */
export function answered(service, area, value) {
  return [{ ok: value, events: [['service-state', serviceState(service, area, true)]] }, { ok: value }];
}

/** A "service-state" payload as the launcher writes it: the area only for a part of the website. */
export function serviceState(service, area, reachable) {
  return area ? { service, area, reachable } : { service, reachable };
}

/**
 * A request to a service that did not answer, as the launcher answers it: the failure
 * names the service and its part, and the "service-state" event for that part comes first.
 */
export function unanswered(service, area, err = 'Server niet bereikbaar: connection refused') {
  return { err, kind: 'offline', service, area, events: [['service-state', serviceState(service, area, false)]] };
}

/** Whatever the website says when no website is set up in this launcher. */
export const LINK_OFF = { err: 'Koppelen staat uit: linkApiUrl is niet ingesteld.', kind: 'not_configured', reason: 'link_off' };
