#!/usr/bin/env node
// The page follows the launcher's vocabulary, of failures and of progress: in
// a scratch copy, a service is added to the native list of failures
// (base/result/error.h), a stage and a state of the background pass to the
// native lists of progress (launcher/src/events/progress_vocabulary.h), and
// rows that the launcher lacks (a command, a game mode) to the page's tables
// of them. The vocabulary the launcher writes into its command surface then
// holds the new names, the generated surface.ts declares them, and the page's
// type check fails on exactly the tables that must place them, and on the
// dead rows.
//
//   node scripts/command-surface-test.mjs --cxx COMPILER [--flag F]...
//
// COMPILER and the flags compile the launcher's vocabulary writer
// (launcher/src/events/progress_vocabulary.h) against the scratch headers.
// The page's npm packages must be installed (launcher/ui/run-tests.sh build).
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ui = join(root, 'launcher/ui');
const NEW_SERVICE = 'voice_chat';
const NEW_STAGE = 'shaders';
const NEW_STATE = 'paused';
const DEAD_COMMAND = 'shop_buy';
const DEAD_MODE = 'minimized';

const args = { cxx: null, flag: [] };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, '');
  if (!(key in args) || process.argv[i + 1] === undefined) throw new Error(`unknown or incomplete argument ${process.argv[i]}`);
  if (Array.isArray(args[key])) args[key].push(process.argv[i + 1]);
  else args[key] = process.argv[i + 1];
}
if (!args.cxx) throw new Error('--cxx COMPILER is required');

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures += 1;
}

// Replaces `from` by `to` in `text`, failing when `from` is not there: a test
// whose edit missed would prove nothing.
function edited(text, from, to, what) {
  if (!text.includes(from)) throw new Error(`cannot add ${what}: "${from}" not found`);
  return text.replace(from, to);
}

// `header` with one more name in the enum `type` and its list of names
// `list`: the enumerator, its name, and the sizes that tie the two.
function grown(header, type, list, name) {
  const block = new RegExp(`enum class ${type} : std::uint8_t \\{\\n[^}]*\\n\\};`).exec(header)?.[0];
  const last = block && [...block.matchAll(/^\s*(\w+),/gm)].at(-1)?.[1];
  if (!last) throw new Error(`the enum ${type} was not found`);
  const names = new RegExp(`std::array<std::string_view, (\\d+)> ${list} = \\{[^}]*\\};`).exec(header);
  if (!names) throw new Error(`the list ${list} was not found`);
  const longer = names[0]
    .replace(/\n\};$/, ` "${name}",\n};`)
    .replace(`std::string_view, ${names[1]}>`, `std::string_view, ${Number(names[1]) + 1}>`);
  let out = edited(header, block, block.replace(/\n\};$/, `\n  ${name},\n};`), `the enumerator ${name}`);
  out = edited(out, names[0], longer, `the name ${name}`);
  return edited(out, `${type}::${last}) + 1`, `${type}::${name}) + 1`, `the size check of ${type}`);
}

const scratch = mkdtempSync(join(tmpdir(), 'tm-surface-'));
try {
  // 1. The native lists, each one name longer: the enumerator, its name and
  // the sizes that tie the two.
  const errorHeader = grown(readFileSync(join(root, 'base/result/error.h'), 'utf8'), 'Service', 'kServiceNames', NEW_SERVICE);
  let progress = readFileSync(join(root, 'launcher/src/events/progress_vocabulary.h'), 'utf8');
  progress = grown(progress, 'Stage', 'kStageNames', NEW_STAGE);
  progress = grown(progress, 'PrefetchState', 'kPrefetchStateNames', NEW_STATE);
  for (const [path, text] of [
    ['base/result/error.h', errorHeader],
    ['launcher/src/events/progress_vocabulary.h', progress],
  ]) {
    mkdirSync(dirname(join(scratch, path)), { recursive: true });
    writeFileSync(join(scratch, path), text);
  }

  // 2. What the launcher writes into its surface, from that list.
  writeFileSync(
    join(scratch, 'vocabulary.cpp'),
    '#include <cstdio>\n#include "launcher/src/events/progress_vocabulary.h"\n' +
      'int main() { std::puts(events::vocabulary().dump().c_str()); }\n',
  );
  const program = join(scratch, 'vocabulary');
  execFileSync(
    args.cxx,
    [...args.flag, `-I${scratch}`, `-I${root}`, join(scratch, 'vocabulary.cpp'), '-o', program],
    { stdio: 'inherit', timeout: 300_000 },
  );
  const vocabulary = JSON.parse(execFileSync(program, { encoding: 'utf8', timeout: 60_000 }));
  for (const [type, name] of [
    ['FailureService', NEW_SERVICE],
    ['InstallStage', NEW_STAGE],
    ['PrefetchState', NEW_STATE],
  ]) {
    const listed = vocabulary.find((v) => v.name === type)?.values ?? [];
    check(listed.at(-1) === name, `the launcher's vocabulary lists ${name} among ${type}: ${JSON.stringify(listed)}`);
  }

  // 3. The page, in a copy: its surface with that vocabulary, regenerated.
  const page = join(scratch, 'ui');
  cpSync(join(ui, 'src'), join(page, 'src'), { recursive: true });
  symlinkSync(join(ui, 'node_modules'), join(page, 'node_modules'));
  writeFileSync(
    join(page, 'tsconfig.json'),
    JSON.stringify({ extends: join(ui, 'tsconfig.json'), include: ['src/**/*.ts', 'src/**/*.svelte'] }),
  );
  const lib = join(page, 'src/lib');
  const surface = JSON.parse(readFileSync(join(lib, 'command-surface.json'), 'utf8'));
  surface.vocabulary = vocabulary;
  writeFileSync(join(lib, 'command-surface.json'), `${JSON.stringify(surface, null, 2)}\n`);
  execFileSync(process.execPath, [join(root, 'scripts/gen-commands.mjs'), '--lib', lib], { stdio: 'inherit', timeout: 60_000 });
  const generated = readFileSync(join(lib, 'surface.ts'), 'utf8');
  for (const name of [NEW_SERVICE, NEW_STAGE, NEW_STATE])
    check(generated.includes(`, '${name}'] as const;`), `the generated surface.ts declares ${name}`);

  // 4. Dead rows: advice for a command the launcher does not have, a view
  // for a game mode it does not have.
  const errors = join(lib, 'errors.ts');
  writeFileSync(
    errors,
    edited(readFileSync(errors, 'utf8'), '    cosmetics_buy: ', `    ${DEAD_COMMAND}: { sentence: 'x', step: 'y' },\n    cosmetics_buy: `, 'the dead row'),
  );
  const game = join(lib, 'game.ts');
  writeFileSync(game, edited(readFileSync(game, 'utf8'), " compact: 'compact',", ` compact: 'compact', ${DEAD_MODE}: 'full',`, 'the dead mode'));

  // 5. The page's type check: it fails, and on these places alone.
  const run = spawnSync(join(ui, 'node_modules/.bin/svelte-check'), ['--tsconfig', './tsconfig.json', '--output', 'machine'], {
    cwd: page,
    encoding: 'utf8',
    timeout: 600_000,
  });
  const found = (run.stdout ?? '')
    .split('\n')
    .filter((line) => / ERROR /.test(line))
    .map((line) => line.split(' ').slice(2).join(' '));
  console.log(found.join('\n'));
  check(run.status !== 0, 'the type check fails');
  const at = (file, pattern) => found.some((line) => line.startsWith(`"${file}"`) && pattern.test(line));
  check(at('src/lib/errors.ts', new RegExp(`${NEW_SERVICE}`)), 'errors.ts must give the new service a name');
  check(at('src/lib/offline.ts', new RegExp(`${NEW_SERVICE}`)), 'offline.ts must place the new service among the parts');
  check(at('src/lib/errors.ts', new RegExp(DEAD_COMMAND)), 'the advice for a command that does not exist is refused');
  check(at('src/lib/play.ts', new RegExp(NEW_STAGE)), 'play.ts must give the new stage its step');
  check(at('src/lib/play.ts', new RegExp(NEW_STATE)), "play.ts must say the background pass's new state");
  check(at('src/lib/game.ts', new RegExp(DEAD_MODE)), 'the view of a game mode that does not exist is refused');
  check(found.length === 6, `no other place fails (${found.length} errors)`);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
