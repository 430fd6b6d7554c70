// The page's view of the answers the launcher's command surface does not
// type yet, by command name; the generated command map (commands.ts) takes
// them from here, and the type check fails when a command is missing. Once the
// surface declares a command's reply, its entry here goes (the page's suite
// says which), and so does a record in types.ts that the surface now makes.
// This file imports only modules that lead nowhere back to commands.ts.
import type {
  AppInfo, MsStatus, Settings, StorageInfo, SystemInfo,
} from './types';
import type { Cosmetic } from './cosmetics';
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
  browser_login: MsStatus;

  // game state and the window while the game runs
  show_launcher: null;
  games_running: number;
  prefetch_start: null;

  // the store: items, coins, the emote wheel, coin packs and the studio
  cosmetics_list: Cosmetic[];
  cosmetics_buy: Cosmetic[];
  cosmetics_equip: Cosmetic[];
  cosmetics_sync: Cosmetic[];
}
