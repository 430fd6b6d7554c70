// Every launcher command the page uses, with its argument names, in one place.
import { invoke } from './bridge';
import type {
  Account, AppInfo, AppLinks, AppVersionInfo, LinkCreated, LinkInfo, MsStatus, Profile,
  Settings, StartState, StorageInfo, SystemInfo, UpdateOffer,
} from './types';
import type { GalleryItem, PrefetchStatus, ServerStatus, ServerStatusEntry } from './types';
import type { CityInfo, OfficialLauncher, PlayResult, UpdatePosts } from './types';
import type { DiscordStatus, SocialPath } from './social';
import type { Cosmetic, Wallet } from './cosmetics';
import type { ExtrasStatus, InstalledMod, ManagedMod, ModCompat, ModPolicy, ModSearchPage, ShaderPackHit, VoiceSettings } from './mods';

export const commands = {
  // window hand-over
  splashDone: () => invoke<null>('splash_done'),
  mainReady: () => invoke<null>('main_ready'),

  // settings, system, storage, folders
  getSettings: () => invoke<Settings>('get_settings'),
  saveSettings: (settings: Settings) => invoke<null>('save_settings', { settings }),
  systemInfo: () => invoke<SystemInfo>('system_info'),
  storageInfo: () => invoke<StorageInfo>('storage_info'),
  clearCache: () => invoke<StorageInfo>('clear_cache'),
  pickFolder: (title: string) => invoke<string | null>('pick_folder', { title }),
  openDir: (which: 'data' | 'game' | 'screenshots') => invoke<null>('open_dir', { which }),
  openLogs: (kind: 'launcher' | 'game') => invoke<null>('open_logs', { kind }),
  openUrl: (url: string) => invoke<null>('open_url', { url }),
  appInfo: () => invoke<AppInfo>('app_info'),
  appLinks: () => invoke<AppLinks>('app_links'),
  uploadLog: () => invoke<string>('upload_log'),
  downloadJava: () => invoke<string>('download_java'),
  setGameDir: (path: string, moveFiles: boolean) => invoke<StorageInfo>('set_game_dir', { path, moveFiles }),

  // self-update
  appVersion: () => invoke<AppVersionInfo>('app_version'),
  updateCheck: () => invoke<UpdateOffer | null>('update_check'),
  updateInstall: () => invoke<null>('update_install'),

  // sign-in and accounts
  startState: () => invoke<StartState>('start_state'),
  msStatus: () => invoke<MsStatus | null>('ms_status'),
  currentProfile: () => invoke<Profile | null>('current_profile'),
  logout: () => invoke<null>('logout'),
  browserLogin: () => invoke<MsStatus>('browser_login'),
  linkCreate: (add: boolean) => invoke<LinkCreated>('link_create', { add }),
  linkPoll: () => invoke<LinkInfo>('link_poll'),
  linkVerify: () => invoke<LinkInfo>('link_verify'),
  linkStatus: () => invoke<LinkInfo>('link_status'),
  linkUnlink: () => invoke<LinkInfo>('link_unlink'),
  accountsList: () => invoke<Account[]>('accounts_list'),
  accountsSetActive: (uuid: string) => invoke<Account[]>('accounts_set_active', { uuid }),
  accountsRemove: (uuid: string) => invoke<Account[]>('accounts_remove', { uuid }),

  // game state and the window while the game runs
  showLauncher: () => invoke<null>('show_launcher'),
  gamesRunning: () => invoke<number>('games_running'),
  prefetchStatus: () => invoke<PrefetchStatus>('prefetch_status'),
  prefetchStart: () => invoke<null>('prefetch_start'),

  // playing
  play: () => invoke<PlayResult>('play'),
  openOfficialLauncher: () => invoke<OfficialLauncher>('open_official_launcher'),

  // community feeds
  news: () => invoke<unknown>('news'),
  updates: () => invoke<UpdatePosts>('updates'),
  cityInfo: () => invoke<CityInfo>('city_info'),

  // server status
  serversStatus: () => invoke<ServerStatusEntry[]>('servers_status'),
  serverOffline: () => invoke<boolean>('server_offline'),

  // gallery
  galleryList: () => invoke<GalleryItem[]>('gallery_list'),
  galleryThumb: (path: string) => invoke<string>('gallery_thumb', { path }),
  galleryFrames: (path: string) => invoke<string[]>('gallery_frames', { path }),
  galleryOpen: (path: string) => invoke<null>('gallery_open', { path }),
  galleryReveal: (which: 'screenshots' | 'clips') => invoke<null>('gallery_reveal', { which }),
  galleryDelete: (path: string) => invoke<null>('gallery_delete', { path }),
  galleryWebhook: () => invoke<boolean>('gallery_webhook'),
  gallerySetWebhook: (url: string) => invoke<null>('gallery_set_webhook', { url }),
  galleryShare: (path: string) => invoke<string>('gallery_share', { path }),

  // the store: items, coins, the emote wheel, coin packs and the studio
  cosmeticsList: () => invoke<Cosmetic[]>('cosmetics_list'),
  cosmeticsWallet: () => invoke<Wallet>('cosmetics_wallet'),
  cosmeticsBuy: (id: string) => invoke<Cosmetic[]>('cosmetics_buy', { id }),
  cosmeticsEquip: (id: string) => invoke<Cosmetic[]>('cosmetics_equip', { id }),
  cosmeticsSync: () => invoke<Cosmetic[]>('cosmetics_sync'),
  wheelGet: () => invoke<string[]>('wheel_get'),
  wheelSet: (slots: string[]) => invoke<string[]>('wheel_set', { slots }),
  shopPacks: () => invoke<unknown>('shop_packs'),
  shopCheckout: (pack: string) => invoke<string>('shop_checkout', { pack }),
  studioOpen: () => invoke<null>('studio_open'),
  skinOf: (name: string) => invoke<string | null>('skin_of', { name }),

  // friends, party and the Discord link
  socialGet: () => invoke<unknown>('social_get'),
  socialAction: (path: SocialPath, body: unknown) => invoke<unknown>('social_action', { path, body }),
  friends: () => invoke<unknown>('friends'),
  friendJoinTarget: (server: string) => invoke<string | null>('friend_join_target', { server }),
  discordStatus: () => invoke<DiscordStatus>('discord_status'),
  discordLink: () => invoke<DiscordStatus>('discord_link'),
  discordUnlink: () => invoke<DiscordStatus>('discord_unlink'),

  // the player's extra mods, the server's own mods and its rules
  modsInstalled: () => invoke<InstalledMod[]>('mods_installed'),
  modsInstall: (projectId: string) => invoke<InstalledMod[]>('mods_install', { projectId }),
  modsToggle: (projectId: string, enabled: boolean) => invoke<InstalledMod[]>('mods_toggle', { projectId, enabled }),
  modsUninstall: (projectId: string) => invoke<InstalledMod[]>('mods_uninstall', { projectId }),
  modsCompat: () => invoke<ModCompat[]>('mods_compat'),
  modsManaged: () => invoke<ManagedMod[]>('mods_managed'),
  modPolicy: () => invoke<ModPolicy>('mod_policy'),
  modsSearch: (query: string, category: string, offset: number) => invoke<ModSearchPage>('mods_search', { query, category, offset }),

  // the launcher's own extras: shaders with a shader pack, voice chat and emotes
  extrasStatus: () => invoke<ExtrasStatus>('extras_status'),
  setShaders: (enabled: boolean) => invoke<ExtrasStatus>('set_shaders', { enabled }),
  shaderPacks: (query: string) => invoke<ShaderPackHit[]>('shader_packs', { query }),
  selectShaderPack: (projectId: string | null) => invoke<ExtrasStatus>('select_shader_pack', { projectId }),
  setVoiceChat: (enabled: boolean) => invoke<ExtrasStatus>('set_voice_chat', { enabled }),
  voiceSettings: () => invoke<VoiceSettings>('voice_settings'),
  saveVoiceSettings: (voice: VoiceSettings) => invoke<null>('save_voice_settings', { voice }),
  setEmotecraft: (enabled: boolean) => invoke<ExtrasStatus>('set_emotecraft', { enabled }),
};

export const EVENTS = {
  accountChanged: 'account-changed',
  updateProgress: 'update-progress',
  gameState: 'game-state',
  serverOffline: 'server-offline',
  prefetchProgress: 'prefetch-progress',
  installProgress: 'install-progress',
} as const;
