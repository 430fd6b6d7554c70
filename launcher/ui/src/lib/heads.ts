// Players' skins by name, for the heads beside names in lists. Each name is asked once per
// run of the page and only when its row is drawn; a few at a time.
import { commands } from './commands';
import { createLoader } from './loader';

const skins = createLoader((name) => commands.skinOf(name), 4);

export function skinOfPlayer(name: string): Promise<string | null> {
  return skins.get(name);
}
