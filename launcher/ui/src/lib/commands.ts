// Every launcher command the page uses, with its argument names, in one place.
import { invoke } from './bridge';
import type {
  Account, AppInfo, AppVersionInfo, LinkCreated, LinkInfo, MsStatus, Profile,
  Settings, StartState, StorageInfo, SystemInfo, UpdateOffer,
} from './types';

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
  uploadLog: () => invoke<string>('upload_log'),
  downloadJava: () => invoke<string>('download_java'),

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
};

export const EVENTS = {
  accountChanged: 'account-changed',
  updateProgress: 'update-progress',
} as const;
