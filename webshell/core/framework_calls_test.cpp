/*
 * Drives dispatch_page_call the way a page would, with a fake app handle that records requests and
 * events and a captured answer. The fixture's call() builds the InvokeCall, dispatches it, checks
 * that exactly one answer came and returns it as a success flag with its text. The tests go from
 * the grant table itself, through refused and granted framework calls, to commands for the
 * launcher's handler. Both outcomes are checked: what the page hears and what reached the app.
 */
#include "webshell/core/framework_calls.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/fake_app_handle.h"
#include "webshell/core/access.h"

namespace webshell {
namespace {

using testkit::CapturedAnswer;
using testkit::FakeAppHandle;

// Grants only what the tests call. Names left out, such as "plugin:process|exit" and
// "plugin:window|show", serve as the refused cases, so adding them here would break those tests.
AppContext test_context() {
  AppContext c;
  c.identity = {"TavenMoor Launcher", "0.3.39", "nl.tavenmoor.launcher"};
  WindowConfig main;
  main.label = "main";
  main.title = "ZELK RP Launcher";
  WindowConfig splash;
  splash.label = "splash";
  c.windows = {main, splash};
  c.grants.windows = {"main", "splash"};
  c.grants.commands = {"plugin:window|close",
                       "plugin:window|minimize",
                       "plugin:window|start_dragging",
                       "plugin:window|toggle_maximize",
                       "plugin:window|is_visible",
                       "plugin:window|inner_size",
                       "plugin:window|get_all_windows",
                       "plugin:process|restart",
                       "plugin:app|version",
                       "plugin:event|emit",
                       "plugin:event|emit_to",
                       "plugin:path|join",
                       "plugin:path|basename",
                       "plugin:menu|new"};
  return c;
}

// GoogleTest builds a fresh fixture for each test, so windows closed and events recorded in one do
// not show up in the next.
struct Fixture : ::testing::Test {
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  AppContext context = test_context();
  std::vector<std::string> dragged;
  // The hook captures this and writes to dragged. Its true makes the framework answer null, the
  // form of success without a value.
  FrameworkHooks hooks{[this](std::string_view w) {
    dragged.emplace_back(w);
    return true;
  }};

  // The text in the pair is JSON on success and the plain error message on failure, so a string
  // result carries its quotes.
  std::pair<bool, std::string> call(const std::string& command, Json args = Json::object(),
                                    const InvokeHandler& handler = {}, std::string window = "main",
                                    bool local = true) {
    CapturedAnswer answer;
    InvokeCall c;
    c.command = command;
    c.args = std::move(args);
    c.window = std::move(window);
    c.respond = answer.responder();
    dispatch_page_call(app, context, handler, hooks, std::move(c), local);
    // By now the moved call is gone and dispatch has returned. A handler that dropped its
    // responder has therefore already caused the automatic rejection, and that counts as the one
    // answer.
    EXPECT_EQ(answer.count(), 1) << command;
    return answer.get().value_or(std::pair<bool, std::string>{false, "<geen antwoord>"});
  }
};

using FrameworkCalls = Fixture;

// Command, window label and page origin each have to pass. The failing cases spoil one of them at
// a time, so a check that goes missing shows up by itself.
TEST(Access, GrantTableWindowsAndOrigin) {
  GrantTable g = test_context().grants;
  EXPECT_TRUE(check_access(g, "plugin:window|start_dragging", "main", true));
  EXPECT_TRUE(check_access(g, "plugin:process|restart", "splash", true));
  EXPECT_FALSE(check_access(g, "plugin:process|exit", "main", true));
  EXPECT_FALSE(check_access(g, "plugin:window|show", "main", true));
  EXPECT_FALSE(check_access(g, "plugin:window|set_size", "main", true));
  EXPECT_FALSE(check_access(g, "plugin:window|close", "login", true));  // window not in the table
  EXPECT_FALSE(check_access(g, "plugin:window|close", "main", false));  // page not ours
  EXPECT_EQ(check_access(g, "plugin:process|exit", "main", true).error().text(),
            "Geen toestemming voor plugin:process|exit in venster \"main\".");

  // A pattern has to cover the whole label: "main" does not match "main2", and in "win-*-x" the
  // star takes "12" but the ending must still be "-x".
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_TRUE(label_matches("*", "anything"));
  EXPECT_TRUE(label_matches("win-*-x", "win-12-x"));
  EXPECT_FALSE(label_matches("win-*-x", "win-12-y"));
}

TEST_F(FrameworkCalls, RefusedCallsNeverReachTheApp) {
  auto exit_call = call("plugin:process|exit", Json{{"code", 3}});
  EXPECT_FALSE(exit_call.first);
  EXPECT_EQ(exit_call.second, "Geen toestemming voor plugin:process|exit in venster \"main\".");
  EXPECT_FALSE(call("plugin:window|show").first);
  EXPECT_FALSE(call("plugin:window|set_size", Json{{"width", 10}, {"height", 10}}).first);
  EXPECT_FALSE(call("plugin:window|close", Json::object(), {}, "main", /*local=*/false).first);
  // The refusals have to happen before anything is carried out, so the fake must have recorded no
  // exit code and no request.
  EXPECT_FALSE(app->exit_code());
  EXPECT_TRUE(app->requests().empty());
}

TEST_F(FrameworkCalls, WindowActionsOfAFramelessWindow) {
  EXPECT_EQ(call("plugin:window|start_dragging"), (std::pair<bool, std::string>{true, "null"}));
  EXPECT_EQ(dragged, std::vector<std::string>{"main"});
  EXPECT_TRUE(call("plugin:window|minimize").first);
  // Without a label the action falls on the calling window, here "splash"; the next call comes
  // from "main" and names "splash" in its arguments.
  EXPECT_TRUE(call("plugin:window|toggle_maximize", Json::object(), {}, "splash").first);
  EXPECT_TRUE(call("plugin:window|close", Json{{"label", "splash"}}).first);
  // Dragging is missing from this list because it goes through the hook and not through the app
  // handle.
  EXPECT_EQ(app->requests(),
            (std::vector<std::string>{"minimize main", "toggle_maximize splash", "close splash"}));
  // The window was closed just above, so the command is granted but finds no window.
  auto gone = call("plugin:window|minimize", Json{{"label", "splash"}});
  EXPECT_EQ(gone, (std::pair<bool, std::string>{false, "Het venster bestaat niet (meer)."}));
}

// Sizes are stored in logical pixels and answered in physical ones, so 1280 by 800 at scale 2 must
// come back as 2560 by 1600. Objects and lists are parsed before comparing, which keeps key order
// and spacing out of the test.
TEST_F(FrameworkCalls, Queries) {
  WindowGeometry g;
  g.width = 1280;
  g.height = 800;
  g.scale_factor = 2;
  g.visible = true;
  app->set_geometry("main", g);
  EXPECT_EQ(call("plugin:window|is_visible").second, "true");
  EXPECT_EQ(Json::parse(call("plugin:window|inner_size").second),
            Json::parse(R"({"width":2560,"height":1600})"));
  EXPECT_EQ(Json::parse(call("plugin:window|get_all_windows").second),
            Json::parse(R"(["main","splash"])"));
  EXPECT_EQ(call("plugin:app|version").second, "\"0.3.39\"");
  EXPECT_EQ(call("plugin:path|join", Json{{"paths", {"a", "b", "c.txt"}}}).second, "\"a/b/c.txt\"");
  EXPECT_EQ(call("plugin:path|basename", Json{{"path", "/x/y.png"}, {"ext", ".png"}}).second,
            "\"y\"");
  // basename without a path must be an error and not an empty name.
  EXPECT_FALSE(call("plugin:path|basename").first);
  // Granted but not offered by this program: a clear refusal, not a fake answer.
  EXPECT_EQ(call("plugin:menu|new").second,
            "plugin:menu|new wordt door dit programma niet ondersteund.");
}

TEST_F(FrameworkCalls, PageEventsAndRestart) {
  EXPECT_TRUE(call("plugin:event|emit", Json{{"event", "x"}, {"payload", {{"n", 1}}}}).first);
  // The target is given here as a plain label. The payload is left out and must arrive as null.
  EXPECT_TRUE(call("plugin:event|emit_to", Json{{"target", "splash"}, {"event", "y"}}).first);
  auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "x");
  EXPECT_EQ(events[0].payload, Json({{"n", 1}}));
  EXPECT_EQ(events[1].window, "splash");
  EXPECT_TRUE(events[1].payload.is_null());

  // The fake's error must reach the page word for word, not replaced by the general restart text.
  // The attempt is counted although it fails.
  app->restart_error = "Herstarten is mislukt: No such file or directory (os error 2)";
  EXPECT_EQ(call("plugin:process|restart"),
            (std::pair<bool, std::string>{
                false, "Herstarten is mislukt: No such file or directory (os error 2)"}));
  EXPECT_EQ(app->restarts(), 1);
}

TEST_F(FrameworkCalls, LauncherCommandsGoToTheHandler) {
  // No handler is passed here; an empty one has to give the same not-found answer as a handler
  // that returns false.
  EXPECT_EQ(call("splash_done"),
            (std::pair<bool, std::string>{false, "Command splash_done not found"}));

  InvokeHandler handler = [](const AppHandlePtr&, InvokeCall c) {
    if (c.command == "later") {
      // Answers from another thread through copies of the responder and the arguments. The join
      // makes sure the answer is in before call() counts it.
      std::thread([r = c.respond, args = c.args] { r.resolve(Json{{"echo", args}}); }).join();
      return true;
    }
    if (c.command == "fails") {
      c.respond.reject(base::Error(base::ErrorKind::other, "Het lukte niet."));
      return true;
    }
    if (c.command == "silent") return true;  // drops the call unanswered
    return false;
  };
  EXPECT_EQ(call("later", Json{{"a", 1}}, handler),
            (std::pair<bool, std::string>{true, R"({"echo":{"a":1}})"}));
  EXPECT_EQ(call("fails", Json::object(), handler),
            (std::pair<bool, std::string>{false, "Het lukte niet."}));
  // Command names are case-sensitive: "later" is known, "Later" is not.
  EXPECT_EQ(call("Later", Json::object(), handler),
            (std::pair<bool, std::string>{false, "Command Later not found"}));
  EXPECT_EQ(call("silent", Json::object(), handler),
            (std::pair<bool, std::string>{false, std::string(Responder::kNoAnswerText)}));
  // A page that is not ours reaches no command at all.
  auto foreign = call("later", Json::object(), handler, "main", /*local=*/false);
  EXPECT_EQ(foreign, (std::pair<bool, std::string>{
                         false, "Geen toestemming voor later vanaf deze pagina."}));
}

}  // namespace
}  // namespace webshell
