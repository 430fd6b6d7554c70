#!/usr/bin/env node
// The page follows the launcher's failure vocabulary: in a scratch copy, a
// service is added to the native list (base/result/error.h) and a row for a
// command that does not exist to the page's advice table; the vocabulary the
// launcher writes into its command surface then holds the service, the
// generated surface.ts declares it, and the page's type check fails on
// exactly the tables that must place it, and on the dead row.
//
//   node scripts/command-surface-test.mjs --cxx COMPILER [--flag F]...
//
// COMPILER and the flags compile the launcher's vocabulary writer
// (base/json/failure.h) against the scratch header. The page's npm packages
// must be installed (launcher/ui/run-tests.sh build).
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ui = join(root, 'launcher/ui');
const NEW_SERVICE = 'voice_chat';
const DEAD_COMMAND = 'shop_buy';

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

const scratch = mkdtempSync(join(tmpdir(), 'tm-surface-'));
try {
  // 1. The native list, one service longer: the enumerator, its name and the
  // sizes that tie the two.
  const header = readFileSync(join(root, 'base/result/error.h'), 'utf8');
  const block = /enum class Service : std::uint8_t \{\n[^}]*\n\};/.exec(header)?.[0];
  const last = block && [...block.matchAll(/^\s*(\w+),/gm)].at(-1)?.[1];
  if (!last) throw new Error('the enum of services was not found in base/result/error.h');
  let grown = edited(header, block, block.replace(/\n\};$/, `\n  ${NEW_SERVICE},\n};`), 'the enumerator');
  grown = edited(grown, `"${last}",\n};`, `"${last}", "${NEW_SERVICE}",\n};`, 'the name');
  const size = /std::array<std::string_view, (\d+)> kServiceNames/.exec(grown);
  if (!size) throw new Error('the list of service names was not found');
  grown = edited(grown, size[0], size[0].replace(size[1], String(Number(size[1]) + 1)), 'the list size');
  grown = edited(grown, `Service::${last}) + 1`, `Service::${NEW_SERVICE}) + 1`, 'the size check');
  mkdirSync(join(scratch, 'base/result'), { recursive: true });
  writeFileSync(join(scratch, 'base/result/error.h'), grown);

  // 2. What the launcher writes into its surface, from that list.
  writeFileSync(
    join(scratch, 'vocabulary.cpp'),
    '#include <cstdio>\n#include "base/json/failure.h"\n' +
      'int main() { std::puts(base::json::vocabulary().dump().c_str()); }\n',
  );
  const program = join(scratch, 'vocabulary');
  execFileSync(
    args.cxx,
    [...args.flag, `-I${scratch}`, `-I${root}`, join(scratch, 'vocabulary.cpp'), '-o', program],
    { stdio: 'inherit', timeout: 300_000 },
  );
  const vocabulary = JSON.parse(execFileSync(program, { encoding: 'utf8', timeout: 60_000 }));
  const listed = vocabulary.find((v) => v.name === 'FailureService')?.values ?? [];
  check(listed.at(-1) === NEW_SERVICE, `the launcher's vocabulary lists ${NEW_SERVICE}: ${JSON.stringify(listed)}`);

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
  check(generated.includes(`'${last}', '${NEW_SERVICE}'] as const;`), 'the generated surface.ts declares the new service');

  // 4. A dead row: advice for a command the launcher does not have.
  const errors = join(lib, 'errors.ts');
  writeFileSync(
    errors,
    edited(readFileSync(errors, 'utf8'), '    cosmetics_buy: ', `    ${DEAD_COMMAND}: { sentence: 'x', step: 'y' },\n    cosmetics_buy: `, 'the dead row'),
  );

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
  check(found.length === 3, `no other place fails (${found.length} errors)`);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
