#!/usr/bin/env bash
# Builds the launcher's page and runs its tests: unit tests (Vitest) and the browser
# tests (Playwright driving Debian's Chromium against a fake launcher bridge).
# Exits non-zero when anything fails. Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")"

as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)

if [[ ! -x /usr/bin/chromium ]]; then
  echo "run-tests: installing chromium"
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends chromium
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "run-tests: installing nodejs and npm"
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends nodejs npm
fi

../../scripts/ui-deps .

# The page as the build embeds it: built once per source state (a build tree
# that built it already leaves nothing to do here).
status=0
../../scripts/build-page . || status=$?
if [[ $status -eq 0 ]]; then
  npm test || status=$?
fi

if [[ $status -eq 0 ]]; then
  echo "launcher/ui: PASSED"
else
  echo "launcher/ui: FAILED (exit $status)"
fi
exit $status
