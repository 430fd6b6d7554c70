// The page's view of the answers the launcher's command surface does not
// type yet, by command name; the generated command map (commands.ts) takes
// them from here, and the type check fails when a command is missing.
import type {
  AppInfo, AppVersionInfo, MsStatus, Settings, StorageInfo, SystemInfo, UpdateOffer,
} from './types';
import type { GalleryItem, ServerStatusEntry } from './types';
import type { UpdatePosts } from './types';
import type { DiscordStatus } from './social';
import type { Cosmetic } from './cosmetics';
import type { ExtrasStatus, InstalledMod, ManagedMod, ModCompat, ModPolicy, VoiceSettings } from './mods';

// Argument records the launcher reads with its own decoders.
export type { Settings, VoiceSettings };

export interface Replies {
  // window hand-over
  splash_done: null;
  main_ready: null;
  restart_app: null;

  // settings, system, storage, folders
  get_settings: Settings;
  save_settings: null;
  system_info: SystemInfo;
  storage_info: StorageInfo;
  clear_cache: StorageInfo;
  pick_folder: string | null;
  open_dir: null;
  open_logs: null;
  open_url: null;
  app_info: AppInfo;
  upload_log: string;
  download_java: string;
  set_game_dir: StorageInfo;

  // self-update
  app_version: AppVersionInfo;
  update_check: UpdateOffer | null;
  update_install: null;

  // sign-in and accounts
  browser_login: MsStatus;

  // game state and the window while the game runs
  show_launcher: null;
  games_running: number;
  prefetch_start: null;

  // playing

  // community feeds
  news: unknown;
  updates: UpdatePosts;

  // server status
  servers_status: ServerStatusEntry[];
  server_status: unknown;

  // gallery
  gallery_list: GalleryItem[];
  gallery_thumb: string;
  gallery_frames: string[];
  gallery_open: null;
  gallery_reveal: null;
  gallery_delete: null;
  gallery_webhook: boolean;
  gallery_set_webhook: null;
  gallery_share: string;

  // the store: items, coins, the emote wheel, coin packs and the studio
  cosmetics_list: Cosmetic[];
  cosmetics_buy: Cosmetic[];
  cosmetics_equip: Cosmetic[];
  cosmetics_sync: Cosmetic[];

  // friends, party and the Discord link
  social_get: unknown;
  social_action: unknown;
  friends: unknown;
  friend_join_target: string | null;
  discord_status: DiscordStatus;
  discord_link: DiscordStatus;
  discord_unlink: DiscordStatus;

  // the player's extra mods, the server's own mods and its rules
  mods_installed: InstalledMod[];
  mods_install: InstalledMod[];
  mods_toggle: InstalledMod[];
  mods_uninstall: InstalledMod[];
  mods_compat: ModCompat[];
  mods_managed: ManagedMod[];
  mod_policy: ModPolicy;

  // the launcher's own extras: shaders with a shader pack, voice chat and emotes
  extras_status: ExtrasStatus;
  set_shaders: ExtrasStatus;
  select_shader_pack: ExtrasStatus;
  set_voice_chat: ExtrasStatus;
  voice_settings: VoiceSettings;
  save_voice_settings: null;
  set_emotecraft: ExtrasStatus;
}
