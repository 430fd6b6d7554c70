// What a healthy launcher answers on the Mods page. Titles, authors and
// descriptions come from Modrinth; some carry markup that must stay text.

function installed(over) {
  return {
    projectId: '',
    slug: '',
    title: '',
    versionId: 'v1',
    versionNumber: '1.0.0',
    fileName: 'mod.jar',
    sha512: 'a'.repeat(128),
    sha1: '',
    enabled: true,
    iconUrl: null,
    requiredBy: [],
    source: 'gebruiker',
    ...over,
  };
}

export const INSTALLED_MODS = [
  installed({ projectId: 'AANobbMI', slug: 'sodium', title: 'Sodium', versionNumber: 'mc1.21.4-0.6.5', source: 'extra', requiredBy: ['Iris Shaders'] }),
  installed({ projectId: 'YL57xq9U', slug: 'iris', title: 'Iris Shaders', versionNumber: '1.8.8', source: 'extra' }),
  installed({ projectId: 'mOgUt4GM', slug: 'modmenu', title: 'Mod Menu <i>plus</i>', versionNumber: '13.0.2', enabled: false }),
  installed({ projectId: 'P7dR8mSH', slug: 'fabric-api', title: 'Fabric API', versionNumber: '0.119.2', source: 'afhankelijkheid', requiredBy: ['Mod Menu <i>plus</i>'] }),
];

export const MODS_COMPAT = [
  { projectId: 'AANobbMI', conflicts: [], requires: [], ok: true },
  { projectId: 'YL57xq9U', conflicts: [], requires: [], ok: true },
  { projectId: 'mOgUt4GM', conflicts: ['optifine (ZELK) (OptiFabric werkt niet samen met Sodium)'], requires: ['9s6osm5g'], ok: false },
  { projectId: 'P7dR8mSH', conflicts: [], requires: [], ok: true },
];

export const MANAGED_MODS = [
  { fileName: 'zelk-client-1.4.0.jar', title: 'Zelk Client' },
  { fileName: 'voicechat-fabric-1.21.4-2.5.0.jar', title: 'Voicechat Fabric' },
];

export const MOD_POLICY = {
  mode: 'blocklist',
  blocked: [
    { slug: 'freecam', reason: 'door muren kijken' },
    { slug: 'wurst', reason: 'cheat-client' },
  ],
  blockedKeywords: ['xray', 'x-ray', 'killaura', 'autoclicker', 'cheat'],
  allowed: [],
};

function hit(over) {
  return {
    projectId: '',
    slug: '',
    title: '',
    author: '',
    description: '',
    downloads: 0,
    iconUrl: null,
    categories: [],
    available: true,
    latestVersion: '1.0.0',
    blocked: null,
    installed: false,
    ...over,
  };
}

export const SEARCH_HITS = [
  hit({
    projectId: 'gvQqBUqZ',
    slug: 'lithium',
    title: 'Lithium',
    author: 'CaffeineMC',
    description: 'Een mod die de <b>spellogica</b> sneller maakt.',
    downloads: 45200000,
    categories: ['optimization', 'Fabric'],
  }),
  hit({ projectId: 'AANobbMI', slug: 'sodium', title: 'Sodium', author: 'jellysquid3', description: 'Snellere weergave.', downloads: 90000000, categories: ['optimization'], installed: true }),
  hit({ projectId: 'XeEZ3fK2', slug: 'freecam', title: 'Freecam', author: 'hashalite', description: 'Vrij rondvliegen.', downloads: 5000000, categories: ['utility'], blocked: 'Niet toegestaan op ZELK: door muren kijken' }),
  hit({ projectId: 'oldmod01', slug: 'old-mod', title: 'Oude Mod', author: 'iemand', description: 'Alleen voor oudere versies.', downloads: 1, available: false }),
];

export const SHADER_PACKS = [
  {
    projectId: 'HVnmMxH1',
    slug: 'complementary-reimagined',
    title: 'Complementary Reimagined',
    author: 'EminGT',
    downloads: 12000000,
    description: 'Mooie shaders.',
    iconUrl: null,
    galleryUrl: null,
    available: true,
    installed: true,
    selected: true,
  },
  {
    projectId: 'Q1vvjJYV',
    slug: 'bsl-shaders',
    title: 'BSL <em>Shaders</em>',
    author: 'CaptTatsu',
    downloads: 8000000,
    description: 'Nog meer mooie shaders.',
    iconUrl: null,
    galleryUrl: null,
    available: true,
    installed: false,
    selected: false,
  },
  {
    projectId: 'sildurs1',
    slug: 'sildurs-vibrant-shaders',
    title: "Sildur's Vibrant",
    author: 'Sildur',
    downloads: 3000000,
    description: 'Eerder gekozen en nog in de map.',
    iconUrl: null,
    galleryUrl: null,
    available: true,
    installed: true,
    selected: false,
  },
];

export const EXTRAS_STATUS = {
  shaders: true,
  shaderPack: 'HVnmMxH1',
  voiceChat: true,
  emotecraft: false,
  irisAvailable: true,
  sodiumAvailable: true,
  voiceAvailable: true,
  emotecraftAvailable: false,
};

export const VOICE_SETTINGS = {
  pushToTalk: true,
  pttKey: 'key.keyboard.caps.lock',
  volume: 1.0,
  micAmplification: 1.0,
  activationThreshold: -50.0,
  muted: false,
  microphone: '',
  speaker: '',
};

/** The mods commands the launcher has, with healthy answers. */
export function modsReplies() {
  return {
    mods_installed: { ok: INSTALLED_MODS },
    mods_install: { ok: INSTALLED_MODS },
    mods_toggle: { ok: INSTALLED_MODS },
    mods_uninstall: { ok: INSTALLED_MODS },
    mods_compat: { ok: MODS_COMPAT },
    mods_managed: { ok: MANAGED_MODS },
    mod_policy: { ok: MOD_POLICY },
    mods_search: { ok: { hits: SEARCH_HITS, total: 95 } },
    extras_status: { ok: EXTRAS_STATUS },
    set_shaders: { ok: EXTRAS_STATUS },
    set_voice_chat: { ok: EXTRAS_STATUS },
    set_emotecraft: { ok: EXTRAS_STATUS },
    shader_packs: { ok: SHADER_PACKS },
    select_shader_pack: { ok: EXTRAS_STATUS },
    voice_settings: { ok: VOICE_SETTINGS },
    save_voice_settings: { ok: null },
  };
}
