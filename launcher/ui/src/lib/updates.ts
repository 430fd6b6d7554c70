import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { createUpdateFlow } from './updateflow';

export const updates = createUpdateFlow({
  check: commands.updateCheck,
  install: commands.updateInstall,
  onProgress: (handler) => listen(EVENTS.updateProgress, handler),
});
