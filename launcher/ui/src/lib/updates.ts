import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { createUpdateFlow } from './updateflow';
import type { UpdateProgress } from './types';

export const updates = createUpdateFlow({
  check: commands.updateCheck,
  install: commands.updateInstall,
  onProgress: (handler) => listen(EVENTS.updateProgress, (p) => handler(p as UpdateProgress)),
});
