import { run } from './harness.js';
import { tests as shell } from './shell.spec.js';

const suites = [['venster', shell]];

const ok = await run(suites);
process.exit(ok ? 0 : 1);
