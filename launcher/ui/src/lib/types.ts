// Shapes of the launcher's replies, as the page reads them.

// Those the launcher's command surface types.
export type {
  Account, AppLinks, AppVersionInfo, CityInfo, GalleryItem, LinkCreated, LinkInfo, MsIdentity,
  MsStatus, OfficialLauncher, PlayResult, Profile, ServerStatus, ServerStatusEntry, StartState,
  UpdateOffer,
} from './surface';
import type { OfficialLauncher } from './surface';

export type Tier = 'laag' | 'normaal' | 'hoog';
export type OnPlay = 'tray' | 'close' | 'compact';
export type EmoteCamera = 'back' | 'front' | 'off';
export type FreeLook = 'emote' | 'always' | 'off';

export interface Settings {
  ramMb: number;
  tier: string;
  javaPath: string;
  useBundledJava: boolean;
  closeOnLaunch: boolean;
  onPlay: string;
  autoUpdate: boolean;
  width: number;
  height: number;
  fullscreen: boolean;
  welcomed: boolean;
  discordRpc: boolean;
  server: string;
  emoteCamera: string;
  freeLook: string;
  maxCacheMb: number;
  emoteSpeed: number | null;
  gameDir: string;
  clientDir: string;
  playViaOfficial: boolean;
  perfMode: boolean | null;
  backgroundDownload: boolean;
  preloadVehicles: boolean;
  updatedAt: number;
  sidebarCollapsed: boolean;
}

export interface HardwarePreset {
  totalRamMb: number;
  cpuCores: number;
  gpu: string;
  gpuVramMb: number;
  preset: string;
  ramMb: number;
  renderDistance: number;
  shaders: boolean;
}

export interface SystemInfo {
  totalRamMb: number;
  detectedJava: string[];
  hardware: HardwarePreset;
}

export interface StorageInfo {
  root: string;
  gameDir: string;
  gameMb: number;
  modsMb: number;
  packsMb: number;
  cacheMb: number;
  logsMb: number;
  skinsMb: number;
  minecraftMb: number;
  javaMb: number;
  totalMb: number;
  maxCacheMb: number;
}

export interface AppInfo {
  authMode: 'own-azure' | 'official-launcher' | string;
  linkEnabled: boolean;
  launcher: OfficialLauncher;
}

export interface NewsItem {
  title: string;
  date: string;
  tag: string;
  body: string;
  image: string;
  video: string;
}

