#!/usr/bin/env bash
# Builds the launcher's page and runs its tests: unit tests (Vitest) and the browser
# tests (Playwright driving Debian's Chromium against a fake launcher bridge).
# Exits non-zero when anything fails. Screenshots go to test-artifacts/.
#
#   run-tests.sh               all of it, in that order
#   run-tests.sh build         only the tools and the built page (what the others need)
#   run-tests.sh check         the type check and the unit tests
#   run-tests.sh e2e <suite>   one suite of browser tests (<file> of tests/e2e/<file>.e2e.js),
#                              after building the page again if its sources changed
# CTest runs the last three as tests of their own, so the browser suites share the
# machine with the other tests instead of running behind them.
set -euo pipefail
cd "$(dirname "$0")"

mode="${1:-all}"
if [[ "$mode" == "e2e" ]]; then
  suite="${2:?run-tests.sh e2e <suite>}"
  # The suite tests the built page: one older than its sources would test
  # code that is gone. Nothing to do when the build is current (as after
  # CTest's launcher_ui.build).
  ../../scripts/build-page .
  # One browser, one test at a time: CTest runs the suites side by side.
  E2E_SUITE="$suite" E2E_JOBS="${E2E_JOBS:-1}" exec node tests/e2e/run.mjs
fi
if [[ "$mode" == "check" ]]; then
  npx --no-install svelte-check --tsconfig ./tsconfig.json --fail-on-warnings
  exec npx --no-install vitest run
fi

# The browser, Node.js and the npm packages, where missing.
../../scripts/ui-deps .

# The page as the build embeds it: built once per source state (a build tree
# that built it already leaves nothing to do here).
status=0
../../scripts/build-page . || status=$?
[[ "$mode" == "build" ]] && exit $status
if [[ $status -eq 0 ]]; then
  npm test || status=$?
fi

if [[ $status -eq 0 ]]; then
  echo "launcher/ui: PASSED"
else
  echo "launcher/ui: FAILED (exit $status)"
fi
exit $status
