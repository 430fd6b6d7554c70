import { run } from './harness.js';
import { tests as shell } from './shell.spec.js';
import { accountTests, startTests } from './account.spec.js';
import { settingsTests } from './settings.spec.js';
import { aboutTests } from './about.spec.js';

const suites = [
  ['venster', shell],
  ['start', startTests],
  ['account', accountTests],
  ['instellingen', settingsTests],
  ['over', aboutTests],
];

const ok = await run(suites);
process.exit(ok ? 0 : 1);
