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

// Each suite is named after its file (CTest runs it as launcher_ui.e2e.<name>);
// a file with more than one suite names the others <file>-<part>.
const suites = [
  ['shell', shell],
  ['account-start', startTests],
  ['account', accountTests],
  ['settings', settingsTests],
  ['about', aboutTests],
  ['gallery', galleryTests],
  ['community', communityTests],
  ['winkel', storeTests],
  ['mods', modsTests],
  ['status', statusTests],
  ['play', playTests],
  ['keyboard', keyboardTests],
  ['firstview', firstViewTests],
  ['errors', errorTests],
  ['longlists', longListTests],
  ['pagestates', pageStateTests],
];

// One suite alone, or all of them.
const wanted = process.env.E2E_SUITE;
const chosen = wanted ? suites.filter(([name]) => name === wanted) : suites;
if (wanted && chosen.length === 0) {
  console.log(`e2e: no suite named "${wanted}"; there are: ${suites.map(([n]) => n).join(' ')}`);
  process.exit(1);
}

if (!existsSync(new URL('../../dist/index.html', import.meta.url))) {
  console.log('e2e: dist/ is missing; run "npm run build" first');
  console.log('e2e: 0 passed, 1 failed');
  process.exit(1);
}

const ok = await run(chosen);
process.exit(ok ? 0 : 1);
