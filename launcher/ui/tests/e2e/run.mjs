import { existsSync } from 'node:fs';
import { run } from './harness.js';
import { tests as shell } from './shell.e2e.js';
import { accountTests, startTests } from './account.e2e.js';
import { settingsTests } from './settings.e2e.js';
import { aboutTests } from './about.e2e.js';
import { galleryTests } from './gallery.e2e.js';
import { communityTests } from './community.e2e.js';
import { storeTests } from './winkel.e2e.js';
import { modsTests } from './mods.e2e.js';
import { statusTests } from './status.e2e.js';
import { playTests } from './play.e2e.js';
import { keyboardTests } from './keyboard.e2e.js';
import { firstViewTests } from './firstview.e2e.js';
import { errorTests } from './errors.e2e.js';
import { longListTests } from './longlists.e2e.js';
import { pageStateTests } from './pagestates.e2e.js';

const suites = [
  ['venster', shell],
  ['start', startTests],
  ['account', accountTests],
  ['instellingen', settingsTests],
  ['over', aboutTests],
  ['galerij', galleryTests],
  ['community', communityTests],
  ['winkel', storeTests],
  ['mods', modsTests],
  ['status', statusTests],
  ['spelen', playTests],
  ['toetsenbord', keyboardTests],
  ['eerste blik', firstViewTests],
  ['fouten', errorTests],
  ['lange lijsten', longListTests],
  ['toestanden', pageStateTests],
];

// One suite alone (its name with dashes for spaces, as CTest names it), or all of them.
const wanted = process.env.E2E_SUITE;
const slug = (name) => name.replace(/ /g, '-');
const chosen = wanted ? suites.filter(([name]) => slug(name) === wanted) : suites;
if (wanted && chosen.length === 0) {
  console.log(`e2e: no suite named "${wanted}"; there are: ${suites.map(([n]) => slug(n)).join(' ')}`);
  process.exit(1);
}

if (!existsSync(new URL('../../dist/index.html', import.meta.url))) {
  console.log('e2e: dist/ is missing; run "npm run build" first');
  console.log('e2e: 0 passed, 1 failed');
  process.exit(1);
}

const ok = await run(chosen);
process.exit(ok ? 0 : 1);
