// Moves a window test onto the test display CTest gave it.
//
// scripts/test-services starts one private display, session bus and keyring
// per display slot and describes each in "<TM_TEST_DISPLAYS_DIR>/display-<id>.env"
// (KEY=VALUE lines). scripts/test hands CTest one "displays" slot per display;
// a window test asks for one, and CTest names the slot it got in
// CTEST_RESOURCE_GROUP_<n>_DISPLAYS ("id:<id>,slots:1"). Before main() runs,
// this sets the slot's variables, so the test, the programs it starts and
// what they start (the web processes, the accessibility bus) all meet on the
// same display and bus, and two window tests never see each other's windows.
//
// Without a slot (the test listing, a test run by hand) the process keeps
// the display it was started with.
//
// Linked as an object library: nothing refers to this file, so an archive
// would leave it out.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/files/files.h"
#include "base/text/text.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "test display: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

// The id of the "displays" slot CTest gave this process, if it gave one.
std::optional<std::string> display_slot_id() {
  const char* count_text = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
  if (!count_text) return std::nullopt;
  int count = std::atoi(count_text);
  for (int group = 0; group < count; ++group) {
    std::string prefix = "CTEST_RESOURCE_GROUP_" + std::to_string(group);
    const char* type = std::getenv(prefix.c_str());
    if (!type || std::string(type) != "displays") continue;
    const char* slot = std::getenv((prefix + "_DISPLAYS").c_str());
    std::string text = slot ? slot : "";
    // "id:<id>,slots:<n>"
    if (text.rfind("id:", 0) != 0) fail("unexpected slot: " + text);
    std::string id = text.substr(3, text.find(',') - 3);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
      fail("unexpected display id: " + text);
    return id;
  }
  return std::nullopt;
}

void take_display_slot() {
  auto id = display_slot_id();
  if (!id) return;
  const char* dir = std::getenv("TM_TEST_DISPLAYS_DIR");
  if (!dir || !*dir)
    fail(
        "CTest gave a display slot but TM_TEST_DISPLAYS_DIR is not set "
        "(run the tests with scripts/test)");
  std::string path = std::string(dir) + "/display-" + *id + ".env";
  // A few short lines; a FIFO or anything but a small regular file is refused.
  auto text = base::read_file(path, base::kRecordFileLimit);
  if (!text) fail("cannot read " + path + ": " + text.error().text());
  bool display_set = false;
  for (const std::string& line : base::split_lines(*text)) {
    auto eq = line.find('=');
    if (line.empty() || eq == 0 || eq == std::string::npos)
      fail(path + ": unexpected line: " + line);
    std::string name = line.substr(0, eq);
    if (::setenv(name.c_str(), line.c_str() + eq + 1, 1) != 0) fail("setenv " + name);
    display_set = display_set || name == "DISPLAY";
  }
  if (!display_set) fail(path + " names no DISPLAY");
}

// Runs while the program loads, before main() and before any thread exists.
struct TakeDisplaySlot {
  TakeDisplaySlot() { take_display_slot(); }
} take_at_load;

}  // namespace
