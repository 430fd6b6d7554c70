// Shapes of the launcher's replies, as the page reads them.

// Those the launcher's command surface types.
export type {
  Account, AppInfo, AppLinks, AppVersionInfo, CityInfo, GalleryItem, HardwarePreset, LinkCreated,
  LinkInfo, MsIdentity, MsStatus, OfficialLauncher, PlayResult, Profile, ServerStatus,
  ServerStatusEntry, Settings, StartState, StorageInfo, SystemInfo, UpdateOffer,
} from './surface';

export type Tier = 'laag' | 'normaal' | 'hoog';
export type OnPlay = 'tray' | 'close' | 'compact';
export type EmoteCamera = 'back' | 'front' | 'off';
export type FreeLook = 'emote' | 'always' | 'off';

export interface NewsItem {
  title: string;
  date: string;
  tag: string;
  body: string;
  image: string;
  video: string;
}

