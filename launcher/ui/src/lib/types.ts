// Shapes of the launcher's replies, as the page reads them.

// Those the launcher's command surface types.
export type {
  Account, AppInfo, AppLinks, AppVersionInfo, CityInfo, GalleryItem, LinkCreated, LinkInfo,
  OfficialLauncher, Profile, ServerStatusEntry, Settings, StartState, StorageInfo, SystemInfo,
  UpdateOffer,
} from './surface';

export interface NewsItem {
  title: string;
  date: string;
  tag: string;
  body: string;
  image: string;
  video: string;
}

