// The real launcher executable under the test display and with the test
// keyring: the splash hand-over, the fallback, the login-only start with a
// second start, and the session handed over on standard input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/src/auth/credential_store.h"
#include "testing/temp_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::write_text;

struct Process {
  pid_t pid = -1;
  Process() = default;
  Process(Process&& o) noexcept : pid(std::exchange(o.pid, -1)) {}
  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }
};

Process spawn(const char* exe, std::vector<std::string> args, const fs::path& err,
              const std::optional<fs::path>& input = std::nullopt) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input ? input->c_str() : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Process p;
  EXPECT_EQ(posix_spawn(&p.pid, exe, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

// The launcher's top-level windows on the display, told apart by width.
struct Windows {
  bool main_viewable = false;
  bool splash_exists = false;
  bool splash_viewable = false;
};

Windows windows() {
  Windows w;
  std::istringstream tree(command_output("xwininfo -root -tree 2>/dev/null"));
  for (std::string line; std::getline(tree, line);) {
    if (line.find("\"ZELK RP Launcher\":") == std::string::npos) continue;
    std::istringstream words(line);
    std::string id, word;
    words >> id;
    int width = 0;
    while (words >> word) {
      // the geometry: <width>x<height>+<x>+<y>
      auto x = word.find('x');
      if (x == std::string::npos || x == 0 || !std::isdigit(static_cast<unsigned char>(word[0])) ||
          word.find_first_of("+-") == std::string::npos)
        continue;
      width = std::atoi(word.substr(0, x).c_str());
      break;
    }
    bool viewable =
        command_output("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") != std::string::npos;
    if (width >= 1000) {
      w.main_viewable = w.main_viewable || viewable;
    } else if (width >= 300) {
      w.splash_exists = true;
      w.splash_viewable = w.splash_viewable || viewable;
    }
  }
  return w;
}

struct LauncherExe : ::testing::Test {
  testing_support::TempEnv env;
  fs::path err = env.root() / "first.err";
  void SetUp() override { env.set("TM_WEBSHELL_TRACE", "1"); }
  std::string trace() { return read_text(err); }
  bool both_signals() {
    std::string t = trace();
    return t.find(" main main_ready") != std::string::npos &&
           t.find(" splash splash_done") != std::string::npos;
  }
  std::string log() { return read_text(env.data_home() / "ZELK RP/logs/launcher.log"); }
};

TEST_F(LauncherExe, SplashFirstThenMainAfterBothPageSignals) {
  Process first = spawn(TM_LAUNCHER_EXE, {}, err);
  ASSERT_TRUE(wait_for([] { return windows().splash_viewable; }, 30s)) << trace();
  // While a signal is missing the main window stays hidden.
  bool hidden_before_signals = false;
  while (!both_signals()) {
    Windows w = windows();
    if (both_signals()) break;
    ASSERT_FALSE(w.main_viewable) << trace();
    hidden_before_signals = true;
    if (!wait_for([&] { return both_signals(); }, 200ms)) continue;
  }
  EXPECT_TRUE(hidden_before_signals);
  EXPECT_TRUE(wait_for([] { return windows().main_viewable && !windows().splash_exists; }, 10s))
      << trace();
  EXPECT_FALSE(first.wait(0ms));
}

TEST_F(LauncherExe, FallbackRevealsMainWithoutWaitingForThePage) {
  env.set("TM_TEST_SPLASH_FALLBACK_MS", "0");
  Process first = spawn(TM_LAUNCHER_HOOKS_EXE, {}, err);
  bool revealed_early = wait_for(
      [&] {
        bool signals = both_signals();
        return windows().main_viewable && !signals;
      },
      30s);
  EXPECT_TRUE(revealed_early) << trace();
  EXPECT_TRUE(wait_for([] { return !windows().splash_exists; }, 10s));
}

TEST_F(LauncherExe, NoDisplayIsAFatalStartError) {
  env.set("DISPLAY", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  Process p = spawn(TM_LAUNCHER_EXE, {}, err);
  EXPECT_EQ(p.wait(30s), 101);
  EXPECT_NE(trace().find("ZELK RP Launcher kon niet starten: "), std::string::npos) << trace();
}

// A game client that asked for a sign-in and waits on its port (it never answers).
struct SilentListener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  SilentListener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd); }
};

TEST_F(LauncherExe, LoginOnlyShowsNothingUntilANormalSecondStart) {
  SilentListener client;
  Process first = spawn(TM_LAUNCHER_EXE,
                        {"--login", "--reply", std::to_string(client.port), "--nonce", std::string(32, 'a')},
                        err);
  fs::path socket = env.runtime_dir() / "nl.tavenmoor.launcher.sock";
  ASSERT_TRUE(wait_for([&] { return fs::exists(socket); }, 20s)) << trace();
  ASSERT_TRUE(wait_for([&] { return trace().find("setup-done") != std::string::npos; }, 20s));
  std::this_thread::sleep_for(1500ms);
  Windows w = windows();
  EXPECT_FALSE(w.main_viewable);
  EXPECT_FALSE(w.splash_exists);

  Process second = spawn(TM_LAUNCHER_EXE, {}, env.root() / "second.err");
  EXPECT_EQ(second.wait(15s), 0) << read_text(env.root() / "second.err");
  EXPECT_TRUE(wait_for([] { return windows().main_viewable; }, 10s)) << trace();
  // The relay's reply to the client times out later; the launcher runs on.
  EXPECT_FALSE(first.wait(12s)) << log();
  EXPECT_NE(log().find("inloggen voor de client mislukt"), std::string::npos) << log();
}

struct Handover : ::testing::Test {
  testing_support::TempEnv env;
  void SetUp() override {
    auth::delete_secret("session");
    auth::delete_secret("refresh_token");
  }
  void TearDown() override { SetUp(); }
  int import(const std::string& input, std::vector<std::string> extra = {}) {
    fs::path in = env.root() / "stdin.json";
    write_text(in, input);
    std::vector<std::string> args = {"--import-session"};
    args.insert(args.end(), extra.begin(), extra.end());
    Process p = spawn(TM_LAUNCHER_EXE, args, env.root() / "import.err", in);
    return p.wait(30s).value_or(-1);
  }
  std::string log() { return read_text(env.data_home() / "ZELK RP/logs/launcher.log"); }
};

TEST_F(Handover, RefusedRecordsAreLoggedAndEndWithZero) {
  const std::string uuid = "0123456789ABCDEF-0123-4567-89abcdef";
  struct Case {
    std::string input, reason;
  };
  std::vector<Case> cases = {
      {"", "Sessie uit de client is onleesbaar."},
      {R"({"uuid":")" + uuid + R"(","accessToken":"t","expiresAt":1,"name":"A","xuid":null})",
       "Sessie uit de client is onleesbaar."},
      {R"({"uuid":"0123456789abcdef0123456789abcdeg","accessToken":"t","expiresAt":1,"name":""})",
       "Ongeldige uuid in de sessie."},
      {R"({"uuid":")" + uuid + R"(","accessToken":"t","expiresAt":1,"name":"   "})",
       "Sessie uit de client is onvolledig."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import(c.input), 0) << c.input;
    EXPECT_NE(log().find("sessie uit de client niet overgenomen: " + c.reason), std::string::npos)
        << c.input << "\n" << log();
    EXPECT_FALSE(auth::read_secret("session"));
  }
  EXPECT_EQ(log().find("gestart"), std::string::npos);  // the process ended after the handover
}

TEST_F(Handover, SessionStoredWithoutRefreshTokenWhenAbsentOrNull) {
  const std::string base = R"("uuid":"0123456789ABCDEF-0123-4567-89abcdef","accessToken":" tok ","expiresAt":4102444800,"name":"  Speler ")";
  for (std::string extra : {std::string(""), std::string(R"(,"refreshToken":null)")}) {
    ASSERT_EQ(import("{" + base + extra + "}"), 0) << read_text(env.root() / "import.err");
    auto session = auth::read_secret("session");
    ASSERT_TRUE(session) << log();
    EXPECT_NE(session->find("0123456789abcdef0123456789abcdef"), std::string::npos) << *session;
    EXPECT_NE(session->find("\" tok \""), std::string::npos) << *session;
    EXPECT_FALSE(auth::read_secret("refresh_token"));
    EXPECT_NE(log().find("sessie van Speler overgenomen uit de client"), std::string::npos) << log();
    auth::delete_secret("session");
  }
  ASSERT_EQ(import("{" + base + R"(,"refreshToken":"r-1"})"), 0);
  EXPECT_EQ(auth::read_secret("refresh_token"), "r-1");
}

}  // namespace
