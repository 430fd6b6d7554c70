#!/bin/sh
# The first test of a run with keyring or window tests (cmake/module.cmake):
# it passes inside scripts/test-services, whose sets it finds described, and
# outside it says what to run instead.
if [ -n "${TM_TEST_DISPLAYS_DIR:-}" ] && [ -f "$TM_TEST_DISPLAYS_DIR/display-0.env" ]; then
  exit 0
fi
echo "The keyring and window tests need the private displays, session buses and keyrings of" \
  "scripts/test-services, and this run is not inside it, so CTest runs none of them. Run the" \
  "tests inside it: scripts/test-services ctest --test-dir build -j8 (-R <name> for some of" \
  "them), or scripts/test."
exit 1
