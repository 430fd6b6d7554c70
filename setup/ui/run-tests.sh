#!/usr/bin/env bash
# The setup page's browser tests: Playwright driving Debian's Chromium against a
# fake setup bridge. Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")"

# The browser, Node.js and the npm packages, where missing.
../../scripts/ui-deps .

status=0
npm test || status=$?
echo "setup/ui: $([[ $status -eq 0 ]] && echo PASSED || echo "FAILED (exit $status)")"
exit $status
