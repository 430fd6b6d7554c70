// The page's view of the answers the launcher's command surface does not
// type yet, by command name; the generated command map (commands.ts) takes
// them from here, and the type check fails when a command is missing. Once the
// surface declares a command's reply, its entry here goes (the page's suite
// says which), and so does a record in types.ts that the surface now makes.
// This file imports only modules that lead nowhere back to commands.ts.
import type {
  Account, AppInfo, LinkCreated, LinkInfo, MsStatus, Profile,
  Settings, StartState, StorageInfo, SystemInfo,
} from './types';
import type { Cosmetic, Wallet } from './cosmetics';
import type { ModPolicy } from './mods';

// Argument records the launcher reads with its own decoders.
export type { Settings };
// Answers whose records the launcher writes with its own encoders.
export type { ModPolicy };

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
  download_java: string;
  set_game_dir: StorageInfo;

  // sign-in and accounts
  start_state: StartState;
  ms_status: MsStatus | null;
  current_profile: Profile | null;
  logout: null;
  browser_login: MsStatus;
  link_create: LinkCreated;
  link_poll: LinkInfo;
  link_verify: LinkInfo;
  link_status: LinkInfo;
  link_unlink: LinkInfo;
  accounts_list: Account[];
  accounts_set_active: Account[];
  accounts_remove: Account[];

  // game state and the window while the game runs
  show_launcher: null;
  games_running: number;
  prefetch_start: null;

  // the store: items, coins, the emote wheel, coin packs and the studio
  cosmetics_list: Cosmetic[];
  cosmetics_wallet: Wallet;
  cosmetics_buy: Cosmetic[];
  cosmetics_equip: Cosmetic[];
  cosmetics_sync: Cosmetic[];
  wheel_get: string[];
  wheel_set: string[];
  shop_packs: unknown;
  shop_checkout: string;
  studio_open: null;
  skin_of: string | null;
}
