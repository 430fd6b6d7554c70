#!/usr/bin/env bash
# The setup page's browser tests: Playwright driving Debian's Chromium against a
# fake setup bridge. Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")"

as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
if [[ -z "${CHROMIUM_PATH:-}" && ! -x /usr/bin/chromium-headless-shell ]]; then
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends chromium-headless-shell
fi
../../scripts/ui-deps .

status=0
npm test || status=$?
echo "setup/ui: $([[ $status -eq 0 ]] && echo PASSED || echo "FAILED (exit $status)")"
exit $status
