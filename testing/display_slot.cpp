// Moves a window test onto a test display of its own before main() runs.
//
// scripts/test-services starts private sets of a display, a session bus and
// a keyring, and describes each in "<TM_TEST_DISPLAYS_DIR>/display-<id>.env"
// (KEY=VALUE lines). scripts/test hands CTest one "displays" slot per set; a
// window test asks for one, and CTest names the slot it got in
// CTEST_RESOURCE_GROUP_<n>_DISPLAYS ("id:<id>,slots:1"). The test takes that
// set's variables, so the test, the programs it starts and what they start
// (the web processes, the accessibility bus) all meet on the same display and
// bus, and two window tests never see each other's windows.
//
// Without a slot (CTest run by hand, without the resource file scripts/test
// writes, or a test program run alone) many window tests would share the
// first set at once and match each other's windows: the test asks the script
// for one more set of its own instead, which ends when the test does.
// Outside scripts/test-services the program stops at once and says so.
//
// Linked as an object library: nothing refers to this file, so an archive
// would leave it out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/files.h"
#include "base/text/text.h"
#include "testing/test_services.h"

extern char** environ;

namespace {

[[noreturn]] void fail(const std::string& what) {
  testkit::stop_test_program("test display", what);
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

// Sets the variables a set's description names.
void take_described_set(const std::string& path) {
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

// The variables of the set this process was started in, which the script
// must not take for the new set's own.
constexpr std::array<std::string_view, 5> kSetVariables = {"TM_IN_TEST_SERVICES", "DISPLAY",
                                                           "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                                           "GNOME_KEYRING_CONTROL"};

// Asks scripts/test-services for a set of this process's own ("--hold"): it
// describes the set in `env_file`, then keeps it until its standard input
// ends, which is when this process ends (the write end is never handed to
// the programs the test starts). The set is no child of this process, so the
// tests that look at their own children do not meet it.
void take_own_set(const std::string& dir) {
  const char* script = std::getenv("TM_TEST_SERVICES");
  if (!script || !*script)
    fail(
        "TM_TEST_SERVICES (the path of scripts/test-services) is not set: run the tests inside "
        "scripts/test-services");
  const std::string base = dir + "/own-" + std::to_string(::getpid());
  const std::string env_file = base + ".env";
  const std::string log_file = base + ".log";

  std::vector<std::string> env_text;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view name = std::string_view(*entry).substr(0, std::strcspn(*entry, "="));
    bool ours = false;
    for (auto v : kSetVariables) ours = ours || name == v;
    if (!ours) env_text.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string hold = "--hold";
  std::string program = script;
  std::string described = env_file;
  std::array<char*, 4> argv = {program.data(), hold.data(), described.data(), nullptr};

  int keep[2];   // the set's standard input: held open for this process's life
  int found[2];  // the set's process id, from the process in between
  if (::pipe2(keep, O_CLOEXEC) != 0 || ::pipe2(found, O_CLOEXEC) != 0) fail("pipe failed");
  const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) fail("cannot create " + log_file + ": " + base::os_error_text(errno));

  const pid_t between = ::fork();
  if (between < 0) fail("fork failed");
  if (between == 0) {
    const pid_t set = ::fork();
    if (set == 0) {
      ::setsid();
      if (::dup2(keep[0], 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) ::_exit(127);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    (void)!::write(found[1], &set, sizeof set);
    ::_exit(0);
  }
  ::close(keep[0]);
  ::close(found[1]);
  ::close(log);
  int status = 0;
  ::waitpid(between, &status, 0);
  pid_t set = -1;
  if (::read(found[0], &set, sizeof set) != sizeof set || set <= 0) fail("the set did not start");
  ::close(found[0]);

  // Until the set has described itself: an X server, a bus and a keyring
  // take a second or two. A set that ended without a description failed.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (::access(env_file.c_str(), F_OK) != 0) {
    if (::kill(set, 0) != 0 || std::chrono::steady_clock::now() > give_up) {
      auto said = base::read_file(log_file, 64 * 1024);
      fail("scripts/test-services --hold did not start a display of this test's own: " +
           (said ? *said : std::string()));
    }
    ::poll(nullptr, 0, 20);
  }
  take_described_set(env_file);
  ::unlink(env_file.c_str());
  ::unlink(log_file.c_str());
  // keep[1] stays open until this process ends.
}

void take_display() {
  if (testkit::only_listing_tests()) return;
  testkit::require_test_services("test display", "Window tests",
                                 "the private displays, session buses and keyrings");
  const std::string dir = testkit::test_services_dir();
  if (auto id = display_slot_id()) {
    take_described_set(dir + "/display-" + *id + ".env");
  } else {
    take_own_set(dir);
  }
}

// Runs while the program loads, before main() and before any thread exists.
struct TakeDisplay {
  TakeDisplay() { take_display(); }
} take_at_load;

}  // namespace
