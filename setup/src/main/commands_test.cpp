/*
 * Tests the setup program's decisions and its page commands. The first tests call plain functions
 * for mode, step payload, window, grants and policy. The Commands fixture then sends calls through
 * the real handler with a fake app and a temporary environment, and waits for the answer through a
 * promise, because jobs answer from another thread. The TempCopy tests work on real files and
 * start a real shell script as the relaunched copy.
 */
#include "setup/src/main/commands.h"

#include <gtest/gtest.h>

#include <future>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "platform/registry/registry.h"
#include "setup/src/common/names.h"
#include "setup/src/main/context.h"
#include "setup/src/main/entry.h"
#include "setup/src/main/mode.h"
#include "setup/src/main/steps.h"
#include "setup/src/main/test_support.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/temp_env.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using webshell::Json;

TEST(Mode, DecidedByTheSwitchOrTheProgramName) {
  struct Case {
    Args args;
    std::optional<fs::path> exe;
    bool uninstall;
  };
  // The program name matches in either case and anywhere in the file name, while the switch must
  // be spelled exactly: "Setup-UNINSTALL-oud" means uninstall, "--Uninstall" does not.
  const std::vector<Case> cases = {
      {{"/x/TavenMoor-Launcher-setup"}, fs::path("/x/TavenMoor-Launcher-setup"), false},
      {{"/x/TavenMoor-Launcher-setup", "--uninstall"},
       fs::path("/x/TavenMoor-Launcher-setup"),
       true},
      {{"/x/TavenMoor-Uninstall"}, fs::path("/x/TavenMoor-Uninstall"), true},
      {{"a"}, fs::path("/x/Setup-UNINSTALL-oud"), true},
      {{"a"}, fs::path("/uninstall/setup"), false},  // only the file name counts
      {{"--uninstall"}, std::nullopt, true},         // the program path takes part
      {{"a", "--Uninstall"}, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_uninstall_mode(c.args, c.exe), c.uninstall) << c.args.back();
}

TEST(Mode, PreviewIsTheArgumentAfterTheFirstSwitch) {
  EXPECT_EQ(preview_arg({"p", "--preview", "bezig"}), "bezig");
  EXPECT_EQ(preview_arg({"p", "--preview", ""}), "");
  // The argument after the first switch is taken as it stands, even when it looks like a switch
  // itself; the later "--preview klaar" has no effect.
  EXPECT_EQ(preview_arg({"p", "--preview", "--uninstall", "--preview", "klaar"}), "--uninstall");
  EXPECT_EQ(preview_arg({"p", "--preview"}), std::nullopt);
  EXPECT_EQ(preview_arg({"p"}), std::nullopt);
}

TEST(Mode, RelaunchOnlyFromInsideTheInstallFolder) {
  const fs::path dir = "/home/u/.local/share/TavenMoor Launcher";
  const fs::path copy = dir / "TavenMoor-Uninstall";
  EXPECT_TRUE(wants_relaunch({copy}, copy, dir));
  // A slash at the end of the install folder must not change the outcome.
  EXPECT_TRUE(wants_relaunch({copy}, copy, dir.string() + "/"));
  EXPECT_TRUE(wants_relaunch({copy, "--preview"}, copy, dir));  // no preview value
  EXPECT_FALSE(wants_relaunch({copy, "--preview", "bezig"}, copy, dir));
  EXPECT_FALSE(wants_relaunch({copy, "--from-temp"}, copy, dir));
  // The folder names differ only in case, and on this file system comparison that makes them
  // different folders.
  EXPECT_FALSE(wants_relaunch({copy}, copy, "/home/u/.local/share/tavenmoor launcher"));
  EXPECT_FALSE(wants_relaunch({copy}, std::nullopt, dir));
  const fs::path download = "/home/u/Downloads/TavenMoor-Launcher-setup";
  // Uninstall mode alone is not enough: this program lies outside the install folder and can
  // delete it from where it is.
  EXPECT_FALSE(wants_relaunch({download, "--uninstall"}, download, dir));
  // The reverse case: inside the folder, but neither the name nor a switch asks for an uninstall.
  EXPECT_FALSE(
      wants_relaunch({dir / "TavenMoor-Launcher-setup"}, dir / "TavenMoor-Launcher-setup", dir));
}

TEST(Steps, PayloadKeepsTheFraction) {
  // 262,144 / 12,410,240 * 100 is 2.1123201485225103, which must reach the page unrounded.
  // Comparing the whole text also fixes the order of the keys.
  EXPECT_EQ(step_json({1, 262'144.0 / 12'410'240.0 * 100.0, std::string(kLabelUnpack)}).dump(),
            "{\"step\":1,\"pct\":2.1123201485225103,\"label\":\"Installatiebestand uitpakken\"}");
}

TEST(Context, OneFixedUndecoratedWindowAndThePagesGrant) {
  auto w = window_config();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "ZELK RP Launcher Setup");
  EXPECT_EQ(w.width, 520);
  EXPECT_EQ(w.height, 340);
  EXPECT_TRUE(w.center && w.visible && w.shadow);
  EXPECT_FALSE(w.resizable || w.decorations || w.background_color);
  auto grants = grant_table();
  EXPECT_EQ(grants.windows, std::vector<std::string>{"main"});
  for (const char* allowed : {"plugin:window|start_dragging", "plugin:window|minimize",
                              "plugin:window|close", "plugin:event|listen"})
    EXPECT_TRUE(grants.commands.contains(allowed)) << allowed;
  // Moving or resizing the window, restarting and updating are not for this page, so a wider
  // default grant set would show up here.
  for (const char* refused : {"plugin:window|set_size", "plugin:window|set_position",
                              "plugin:process|restart", "plugin:updater|check"})
    EXPECT_FALSE(grants.commands.contains(refused)) << refused;
}

TEST(Context, PolicyAllowsOnlyThePagesOwnScript) {
  const std::string script = "inv('mode');";
  const std::string policy = page_policy("<html><script>" + script + "</script></html>");
  const std::string hash =
      crypto::base64_encode(crypto::digest(crypto::HashAlgorithm::Sha256, script));
  // The hash covers the text between the tags, without the tags. The semicolon in the searched
  // text shows that the hash is the last source of the directive and that the directive is still
  // closed.
  EXPECT_NE(policy.find("script-src 'self' 'sha256-" + hash + "';"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(page_policy("<html></html>"), webshell::kPageContentSecurityPolicy);
}

// Gives each test its own environment, process record, runtime, handler and fake app. The tests
// see what the page would see: the answer to a call, the step events and the exit code.
class Commands : public ::testing::Test {
 protected:
  // Calls `command` and returns the answer text (value JSON or error).
  std::pair<bool, std::string> call(const std::string& command, Json args = Json::object()) {
    auto result = answer(command, std::move(args));
    return result ? std::pair{true, *result} : std::pair{false, result.error().text()};
  }

  // Calls `command` and returns its answer whole: the value's JSON, or the failure.
  base::Result<std::string> answer(const std::string& command, Json args = Json::object()) {
    // Turns the answer into a future, so that a command answered inside the call and one answered
    // from a pool thread are awaited in the same way.
    struct Channel : webshell::Responder::Channel {
      std::promise<base::Result<std::string>> answer;
      void deliver(base::Result<std::string> result) override {
        answer.set_value(std::move(result));
      }
    };
    // The responder shares the channel, so the promise still exists when a job delivers its
    // answer.
    auto channel = std::make_shared<Channel>();
    auto future = channel->answer.get_future();
    webshell::InvokeCall c;
    c.command = command;
    c.args = std::move(args);
    c.respond = webshell::Responder(channel);
    EXPECT_TRUE(handler(app, std::move(c)));
    EXPECT_EQ(future.wait_for(testkit::kHangGuard), std::future_status::ready);
    return future.get();
  }

  // The order of these members counts: env comes first so that the others live inside the
  // temporary environment, and runtime comes before handler, which keeps a reference to it.
  // Destruction runs the other way round.
  testkit::TempEnv env;
  // The default record asks for an uninstall with a preview; the handler holds the same object, so
  // a test may change it between calls.
  std::shared_ptr<SetupProcess> process = [] {
    auto p = std::make_shared<SetupProcess>();
    p->args = {"/x/TavenMoor-Launcher-setup", "--uninstall", "--preview", "klaar"};
    p->exe = fs::path("/x/TavenMoor-Launcher-setup");
    return p;
  }();
  async::Runtime runtime{async::RuntimeOptions{.task_threads = 1}};
  webshell::InvokeHandler handler = make_invoke_handler(process, runtime);
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
};

TEST_F(Commands, ModeTellsTheModePreviewVersionAndWhetherTheLauncherIsThere) {
  const std::string data = env.data_home().string();
  EXPECT_EQ(call("mode"),
            std::make_pair(true,
                           "{\"mode\":\"uninstall\",\"preview\":\"klaar\",\"version\":\"0.3.39\","
                           "\"installed\":false,\"dataDir\":\"" +
                               data + "\"}"));
  // Installed where the entry says.
  const fs::path elsewhere = env.root() / "Programs/ZELK";
  auto key = platform::registry::Key::create(platform::registry::Hive::current_user,
                                             test_support::entry_path());
  // The quotes are part of the stored value, so this also checks that resolve_install_dir strips
  // them.
  ASSERT_TRUE(key && key->set_text("InstallLocation", "\"" + elsewhere.string() + "\""));
  // A one-letter file is enough, because "installed" looks only at whether the launcher's path
  // exists.
  testkit::write_text(elsewhere / "tavenmoor-launcher", "x");
  // The existing handler sees this change through the shared record; with the switches gone the
  // mode becomes "setup" and the preview null.
  process->args = {"/x/TavenMoor-Launcher-setup"};
  EXPECT_EQ(call("mode").second,
            "{\"mode\":\"setup\",\"preview\":null,\"version\":\"0.3.39\","
            "\"installed\":true,\"dataDir\":\"" +
                data + "\"}");
}

TEST_F(Commands, LaunchStartsTheInstalledLauncherAndEnds) {
  const fs::path dir = env.data_home() / "TavenMoor Launcher";
  const fs::path program = dir / "tavenmoor-launcher";
  // The sentence says what to do; the system's words stand under Details.
  struct Refusal {
    std::string_view why;
    bool present;
    std::string text;
    std::string said;
  };
  // The order matters: the missing case needs the folder without a launcher, and the file written
  // for the second case stays there afterwards.
  const std::vector<Refusal> refusals = {
      {"missing", false,
       "De launcher starten lukt niet: hij staat niet meer in de installatiemap. Sluit Setup en "
       "start hem opnieuw om de launcher te installeren.",
       "bestand of map niet gevonden (os error 2)"},
      {"not a program", true,
       "De launcher starten lukt niet. Probeer het opnieuw of start je pc opnieuw op.",
       "geen toegang (rechten ontbreken) (os error 13)"},
  };
  for (const auto& r : refusals) {
    if (r.present) testkit::write_text(program, "geen programma");  // no execute bit, even for root
    auto refused = answer("launch");
    ASSERT_FALSE(refused) << r.why;
    EXPECT_EQ(refused.error().text(), r.text) << r.why;
    EXPECT_EQ(refused.error().details(), program.string() + ": " + r.said) << r.why;
    // A refused start must not end the app, or the page could not show the sentence.
    EXPECT_EQ(app->exit_code(), std::nullopt) << r.why;
  }

  const fs::path record = env.root() / "started-in";
  // The script records its working folder, which proves that the launcher is started in the
  // install folder and not in the setup's own.
  testkit::write_text(dir / "tavenmoor-launcher",
                      "#!/bin/sh\npwd > " + test_support::sh_quote(record.string()) + "\n");
  fs::permissions(dir / "tavenmoor-launcher", fs::perms::owner_all);
  EXPECT_EQ(call("launch"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(app->exit_code(), 0);
  // The launcher runs detached, so its output comes some time after the answer. The shell creates
  // the file before pwd writes to it, hence the wait for content and not for existence.
  EXPECT_TRUE(testkit::eventually([&] { return !testkit::read_text(record).empty(); }));
  EXPECT_EQ(testkit::read_text(record), dir.string() + "\n");
}

TEST_F(Commands, QuitEndsWithZero) {
  EXPECT_EQ(call("quit"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(app->exit_code(), 0);
}

TEST_F(Commands, UninstallNeedsRemoveDataAsABoolean) {
  // Missing, text and number: none of them may pass for a boolean.
  for (Json args : {Json::object(), Json{{"removeData", "ja"}}, Json{{"removeData", 1}}}) {
    auto answer = call("uninstall", args);
    EXPECT_FALSE(answer.first);
    EXPECT_EQ(answer.second,
              "ongeldige argumenten voor commando uninstall: removeData moet true of false zijn");
  }
  // No step event means that the refused calls did not start a job.
  EXPECT_TRUE(app->payloads("step").empty());
  // With a real boolean the job runs to its last step, even though nothing is installed in this
  // environment.
  EXPECT_EQ(call("uninstall", {{"removeData", false}}), std::make_pair(true, std::string("null")));
  EXPECT_EQ(app->payloads("step").back()["label"], "Klaar");
}

TEST_F(Commands, OtherNamesAreNotOurs) {
  // respond is not set: the handler has to turn the name down without answering.
  webshell::InvokeCall c;
  c.command = "play";
  EXPECT_FALSE(handler(app, std::move(c)));
}

TEST(TempCopy, RemovesOnlyItsOwnPrivateFolder) {
  testkit::TempEnv env;
  auto folder = base::PrivateFolder::create(env.tmp_dir(), std::string(kTempCopyPrefix));
  ASSERT_TRUE(folder);
  // Leaves the removal to remove_temp_copy, as relaunch_from_temp_copy does once its child has
  // started.
  folder->keep();
  const fs::path copy = folder->path() / "TavenMoor-Uninstall";
  testkit::write_text(copy, "program");
  const fs::path other = env.tmp_dir() / "tavenmoor-uninstall-open";
  testkit::write_text(other / "TavenMoor-Uninstall", "program");
  // Folder and file names here are both right; only the group's access makes the folder fail the
  // check.
  fs::permissions(other, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  remove_temp_copy(other / "TavenMoor-Uninstall");  // others can enter it: not ours
  remove_temp_copy(folder->path() / "elsewhere");   // another program
  EXPECT_TRUE(fs::exists(other / "TavenMoor-Uninstall"));
  EXPECT_TRUE(fs::exists(copy));
  // Now file name, prefix and permissions all fit, and the whole folder goes, not just the
  // program.
  remove_temp_copy(copy);
  EXPECT_FALSE(fs::exists(folder->path()));
}

TEST(TempCopy, RelaunchStartsACopyWithItsSwitches) {
  testkit::TempEnv env;
  // The copy is expected below the runtime folder, so that has to exist first.
  fs::create_directories(env.runtime_dir());
  const fs::path program = env.root() / "TavenMoor-Uninstall";
  const fs::path record = env.root() / "copy-ran";
  // The script stands in for the setup program and writes its own path and then its arguments, one
  // a line.
  testkit::write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " +
                                   test_support::sh_quote(record.string()) + "\n");
  // The source has no execute bit; the copy can run because it is written with mode 0700.
  ASSERT_TRUE(relaunch_from_temp_copy(program));
  EXPECT_TRUE(testkit::eventually([&] { return !testkit::read_text(record).empty(); }));
  const std::string ran = testkit::read_text(record);
  EXPECT_TRUE(ran.starts_with(env.runtime_dir().string() + "/tavenmoor-uninstall-")) << ran;
  EXPECT_TRUE(ran.ends_with("/TavenMoor-Uninstall\n--uninstall\n--from-temp\n")) << ran;
  // The first line is the path under which the copy ran. Its folder has to be private, or
  // remove_temp_copy would later refuse to delete it.
  const fs::path copy = ran.substr(0, ran.find('\n'));
  EXPECT_TRUE(base::is_private_folder(copy.parent_path()));
}

}  // namespace
}  // namespace setup
