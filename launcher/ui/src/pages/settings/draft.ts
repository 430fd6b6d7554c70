import type { Settings } from '../../lib/types';

/** What every settings section gets: the record as edited, and a way to change it. */
export interface DraftProps {
  d: Settings;
  set: <K extends keyof Settings>(key: K, value: Settings[K]) => void;
}
