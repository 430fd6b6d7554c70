// The real launcher executable under the test display and with the test
// keyring: the splash hand-over, the fallback, the login-only start with a
// second start, and the session handed over on standard input.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/test_store.h"
#include "testing/eventually.h"
#include "testing/hostile.h"
#include "testing/launcher_process.h"
#include "testing/launcher_windows.h"
#include "testing/temp_env.h"

namespace {

// The launcher under test keeps its secrets in the session's keyring; this
// program reads and writes the same entries.
const auth::SecretStore& keyring() { return auth::test_support::shared_user_keyring(); }

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::read_text;
using testkit::write_text;

using testkit::eventually;
using testkit::launcher_windows;
using testkit::LauncherProcess;

// How long a start may take: on a machine loaded far beyond its cores a
// launcher took up to half a minute to show its first window. A passing run
// never waits this long.
constexpr auto kStartUp = 120s;

// The build gives the programs' paths relative to this test's executable.
const fs::path kLauncher = fs::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCHER_EXE;
const fs::path kLauncherHooks =
    fs::read_symlink("/proc/self/exe").parent_path() / TM_LAUNCHER_HOOKS_EXE;

LauncherProcess spawn(const fs::path& exe, std::vector<std::string> args, const fs::path& err,
                      const std::optional<fs::path>& input = std::nullopt) {
  return LauncherProcess::start(
      {.program = exe, .args = std::move(args), .stderr_file = err, .stdin_file = input});
}

struct LauncherExe : ::testing::Test {
  testkit::TempEnv env;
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
  // The splash's fallback shows the main window after 45 s even without the
  // page's word (the next test). A start on a machine loaded far beyond its
  // cores took longer than that, and the fallback then rightly showed the
  // window: here it waits longer than this test does.
  env.set("TM_TEST_SPLASH_FALLBACK_MS", "600000");
  LauncherProcess first = spawn(kLauncherHooks, {}, err);
  // While a signal is missing the main window stays hidden, whenever the
  // test looks; the framework traces each window it shows, in order with
  // the pages' signals, so the order holds however seldom the test looked.
  // The windows are looked at before the trace is read: a main window seen
  // showing was shown after both signals were traced, so the trace read next
  // holds them. Read the other way round, a show between the two reads would
  // look too soon.
  bool shown_too_soon = false;
  ASSERT_TRUE(eventually(
      [&] {
        const auto w = launcher_windows(first.pid());
        const bool signals = both_signals();
        shown_too_soon = shown_too_soon || (w.main_viewable && !signals);
        return signals && w.main_viewable && !w.splash_exists;
      },
      kStartUp))
      << trace();
  EXPECT_FALSE(shown_too_soon) << trace();
  const std::string t = trace();
  const std::size_t splash_shown = t.find("- show splash\n");
  const std::size_t main_shown = t.find("- show main\n");
  ASSERT_NE(splash_shown, std::string::npos) << t;
  ASSERT_NE(main_shown, std::string::npos) << t;
  EXPECT_LT(splash_shown, main_shown) << t;
  for (const char* signal : {" main main_ready", " splash splash_done"})
    EXPECT_LT(t.find(signal), main_shown) << signal << "\n" << t;
  EXPECT_FALSE(first.wait(0ms));
}

TEST_F(LauncherExe, FallbackRevealsMainWithoutWaitingForThePage) {
  env.set("TM_TEST_SPLASH_FALLBACK_MS", "0");
  LauncherProcess first = spawn(kLauncherHooks, {}, err);
  // The trace has the show in order with the pages' signals, however late
  // the test looks.
  ASSERT_TRUE(eventually([&] { return launcher_windows(first.pid()).main_viewable; }, kStartUp))
      << trace();
  const std::string t = trace();
  const std::size_t main_shown = t.find("- show main\n");
  ASSERT_NE(main_shown, std::string::npos) << t;
  for (const char* signal : {" main main_ready", " splash splash_done"})
    EXPECT_GT(t.find(signal), main_shown) << signal << "\n" << t;
  EXPECT_TRUE(eventually([&] { return !launcher_windows(first.pid()).splash_exists; }));
}

TEST_F(LauncherExe, NoDisplayIsAFatalStartError) {
  env.set("DISPLAY", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  LauncherProcess p = spawn(kLauncher, {}, err);
  EXPECT_EQ(p.wait(kStartUp), 101);
  EXPECT_NE(trace().find("ZELK RP Launcher kon niet starten: "), std::string::npos) << trace();
}

// The files start-up and the first page read from the data folder, and the
// launcher's log it writes to, all at once replaced by one kind of entry that
// can never be read or written as them: the launcher still comes up, splash
// first, then the main window once the page has signalled, as on a first
// start.
struct UnreadableDataFiles : LauncherExe, ::testing::WithParamInterface<testkit::Hostile> {};

TEST_P(UnreadableDataFiles, StartAsOnAFirstStart) {
  const testkit::Canaries canaries(env.root() / "outside", 10);
  for (const char* name :
       {"launcher.json", "settings.json", "cosmetics-stub.json", "brand.json", "link.json",
        "emote-wheel.json", "accounts-azure.json", "manifest-cache.json", "hardware-preset.json",
        "cache/creators.json", "logs/launcher.log"})
    testkit::make_hostile(env.data_home() / "ZELK RP" / name, GetParam(), canaries);
  LauncherProcess first = spawn(kLauncher, {}, err);
  EXPECT_TRUE(eventually([&] { return launcher_windows(first.pid()).splash_viewable; }, kStartUp))
      << trace();
  EXPECT_TRUE(eventually(
      [&] { return both_signals() && launcher_windows(first.pid()).main_viewable; }, kStartUp))
      << trace();
  EXPECT_FALSE(first.wait(0ms));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableDataFiles, ::testing::ValuesIn(testkit::kEveryUnreadable),
                         [](const auto& info) {
                           std::string name;
                           for (char c : testkit::name_of(info.param))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// A game client that asked for a sign-in and waits on its port: it never
// answers, and once it goes away the launcher's reply fails at once.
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
  void go_away() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~SilentListener() { go_away(); }
};

// A start that only signs in for the game client shows no launcher window,
// whichever comes first: the splash's fallback (here at once, or never) or
// the page's signal. The framework traces every window it shows, so no
// order of events on a busy machine hides one from this test; the display
// is watched for this process's windows throughout as well.
struct LoginOnly : LauncherExe, ::testing::WithParamInterface<const char*> {};

TEST_P(LoginOnly, ShowsNothingUntilANormalSecondStart) {
  env.set("TM_TEST_SPLASH_FALLBACK_MS", GetParam());
  SilentListener client;
  // The relay waits for the client until the test lets it go: a second
  // start on a loaded machine may take longer than the usual wait.
  env.set("TM_TEST_CLIENT_REPLY_MS", "300000");
  LauncherProcess first = spawn(
      kLauncherHooks,
      {"--login", "--reply", std::to_string(client.port), "--nonce", std::string(32, 'a')}, err);
  // Until the main page is up (the fallback has long had its turn by then).
  bool seen = false;
  ASSERT_TRUE(eventually(
      [&] {
        seen = seen || !launcher_windows(first.pid()).viewable_sizes.empty();
        return trace().find(" main main_ready") != std::string::npos;
      },
      kStartUp))
      << trace();
  EXPECT_FALSE(seen);

  // A normal second start shows the main window. Up to then the framework
  // showed and focused none: its trace (in order, one thread) has no such
  // line before the second start's.
  LauncherProcess second = spawn(kLauncher, {}, env.root() / "second.err");
  EXPECT_EQ(second.wait(kStartUp), 0) << read_text(env.root() / "second.err");
  EXPECT_TRUE(eventually([&] { return launcher_windows(first.pid()).main_viewable; })) << trace();
  const std::string t = trace();
  const std::size_t handed_over = t.find("webshell-trace second-instance ");
  ASSERT_NE(handed_over, std::string::npos) << t;
  for (const char* shown : {"- show ", "- focus "})
    EXPECT_GT(t.find(shown), handed_over) << shown << "\n" << t;
  // The relay's reply to the client then fails; the launcher runs on.
  client.go_away();
  EXPECT_TRUE(eventually([&] {
    return log().find("] client niet bereikt: ") != std::string::npos;
  })) << log();
  EXPECT_TRUE(first.running()) << log();
  EXPECT_NE(log().find("inloggen voor de client mislukt"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Fallback, LoginOnly, ::testing::Values("0", "600000"),
                         [](const auto& info) {
                           return std::string(info.param) == "0" ? "AtOnce" : "Never";
                         });

struct Handover : ::testing::Test {
  testkit::TempEnv env;
  void SetUp() override {
    auth::delete_secret(keyring(), "session");
    auth::delete_secret(keyring(), "refresh_token");
  }
  void TearDown() override { SetUp(); }
  int import(const std::string& input, std::vector<std::string> extra = {}) {
    fs::path in = env.root() / "stdin.json";
    write_text(in, input);
    std::vector<std::string> args = {"--import-session"};
    args.insert(args.end(), extra.begin(), extra.end());
    LauncherProcess p = spawn(kLauncher, args, env.root() / "import.err", in);
    return p.wait(kStartUp).value_or(-1);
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
        << c.input << "\n"
        << log();
    EXPECT_FALSE(auth::read_secret(keyring(), "session"));
  }
  EXPECT_EQ(log().find("gestart"), std::string::npos);  // the process ended after the handover
}

TEST_F(Handover, SessionStoredWithoutRefreshTokenWhenAbsentOrNull) {
  const std::string base =
      R"("uuid":"0123456789ABCDEF-0123-4567-89abcdef","accessToken":" tok ","expiresAt":4102444800,"name":"  Speler ")";
  for (std::string extra : {std::string(""), std::string(R"(,"refreshToken":null)")}) {
    ASSERT_EQ(import("{" + base + extra + "}"), 0) << read_text(env.root() / "import.err");
    auto session = auth::read_secret(keyring(), "session");
    ASSERT_TRUE(session) << log();
    EXPECT_NE(session->find("0123456789abcdef0123456789abcdef"), std::string::npos) << *session;
    EXPECT_NE(session->find("\" tok \""), std::string::npos) << *session;
    EXPECT_FALSE(auth::read_secret(keyring(), "refresh_token"));
    EXPECT_NE(log().find("sessie van Speler overgenomen uit de client"), std::string::npos)
        << log();
    auth::delete_secret(keyring(), "session");
  }
  ASSERT_EQ(import("{" + base + R"(,"refreshToken":"r-1"})"), 0);
  EXPECT_EQ(auth::read_secret(keyring(), "refresh_token"), "r-1");
}

}  // namespace
