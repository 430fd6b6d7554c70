#pragma once

// For the test programs that need what scripts/test-services starts (a
// private display, session bus and keyring): they check as they load that
// they run inside it, and stop at once with a sentence that says how to run
// them instead of failing test by test, or waiting into their time-outs on a
// display that is not there. Outside it, a keyring test would also reach the
// developer's own keyring.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testkit {

// The folder scripts/test-services describes its sets in; set only inside it.
inline const char* test_services_dir() {
  const char* dir = std::getenv("TM_TEST_DISPLAYS_DIR");
  return dir && *dir ? dir : nullptr;
}

// Whether this process only lists its tests (CTest's discovery), which needs
// none of the services.
inline bool only_listing_tests() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) {
    if (arg.starts_with("--gtest_list_tests")) return true;
  }
  return false;
}

[[noreturn]] inline void stop_test_program(const std::string& prefix, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", prefix.c_str(), what.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

// Stops the program unless it runs inside scripts/test-services. `tests`
// names the kind of test, `needs` what of the services it uses.
inline void require_test_services(const std::string& prefix, const std::string& tests,
                                  const std::string& needs) {
  if (test_services_dir() || only_listing_tests()) return;
  stop_test_program(
      prefix, tests + " need " + needs +
                  " of scripts/test-services, and this run is not inside it. Run the tests "
                  "inside it: scripts/test-services ctest --test-dir build -j8 (-R <name> for "
                  "some of them), or scripts/test.");
}

}  // namespace testkit
