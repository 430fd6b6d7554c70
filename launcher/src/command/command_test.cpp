/*
 * Pins what a caller receives from a command table: the answer or refusal text, the failure kind,
 * the log lines and the described surface. Most tests build a table of small commands, dispatch a
 * call on a fake app and read the outcome from a CapturedAnswer that the call's responder fills.
 * Inline commands have answered by the time dispatch returns, so their answers are read at once,
 * while the task command is waited for. An app without a registered shared bag serves stateless
 * commands only, which is why most commands here are marked so.
 */
#include "launcher/src/command/command.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/result/result.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

namespace {

using command::Context;
using command::Reply;
using testkit::CapturedAnswer;
using webshell::Json;

// The responder comes from the caller's capture, so the answer lands in `answer` even after the
// call itself has been moved into dispatch.
webshell::InvokeCall make_call(std::string name, Json args, const CapturedAnswer& answer) {
  webshell::InvokeCall call;
  call.command = std::move(name);
  call.args = std::move(args);
  call.window = "main";
  call.respond = answer.responder();
  return call;
}

namespace json = base::json;

// Serves both as a nested argument of EchoArgs and as the typed answer of typed_answer, so one
// table is exercised for decoding, encoding and the listed types.
struct Point {
  std::int32_t x = 0;
  static const json::Table<Point>& table() {
    static const json::Table<Point> table{"Point", {json::required_field("x", &Point::x)}};
    return table;
  }
};

// The order of the table's fields, not of the JSON keys, decides which bad argument is reported
// first: name, then flag, then point. The optional flag takes both absence and null; the other two
// must be present.
struct EchoArgs {
  std::string name;
  std::optional<bool> flag;
  Point point;
  static const json::Table<EchoArgs>& table() {
    static const json::Table<EchoArgs> table{
        "EchoArgs",
        {json::required_field("name", &EchoArgs::name), json::field("flag", &EchoArgs::flag),
         json::required_field("point", &EchoArgs::point, json::record(Point::table()))}};
    return table;
  }
};

// One inline command for each way a call can end: a JSON answer built by hand, a refusal for want
// of the bag, an answer sent by the body itself, a typed answer or error, and an exception. The
// names must stay within 4 to 22 bytes, or create refuses the whole table.
command::CommandTable make_table() {
  using namespace command;
  auto made = CommandTable::create(
      {{
          stateless(inline_command<EchoArgs>(
              "echo_args",
              [](Context&, const EchoArgs& a) -> std::optional<Reply> {
                // An absent or null flag shows up as false. The tests compare the dumped text, so
                // the order of the keys here matters.
                return Json{{"name", a.name}, {"flag", a.flag.value_or(false)}, {"x", a.point.x}};
              })),
          inline_command("needs_state", [](Context&) -> std::optional<Reply> { return Json(1); }),
          stateless(inline_command("answers_later",
                                   [](Context& c) -> std::optional<Reply> {
                                     // Resolves before the body returns, so even this
                                     // self-answering command has its answer ready when dispatch
                                     // comes back.
                                     c.responder().resolve(Json("later"));
                                     // nullopt tells the table not to answer as well; a value here
                                     // would be a second answer to the same call.
                                     return std::nullopt;
                                   })),
          // A typed answer goes out through its codec; an error stays the text.
          stateless(inline_command<EchoArgs>(
              "typed_answer",
              [](Context&, const EchoArgs& a) -> base::Result<Point> {
                // An empty name passes decoding, since the key is there and holds a text. This
                // failure therefore comes from the body, and its text goes out without the
                // "invalid args" wording.
                if (a.name.empty())
                  return base::fail(base::ErrorKind::invalid, std::string("leeg"));
                return a.point;
              })),
          stateless(inline_command("throws_here",
                                   [](Context&) -> std::optional<Reply> {
                                     throw std::logic_error("a programming error");
                                   })),
      }},
      std::make_shared<testkit::FakeClock>());
  EXPECT_TRUE(made) << made.error();
  return std::move(*made);
}

// Runs one call on a fresh app with no shared bag. It reads the answer without waiting, which
// works only for inline commands; a task would need testkit::eventually. The count check holds the
// table to exactly one answer per call.
std::pair<bool, std::string> call(const command::CommandTable& r, std::string name, Json args) {
  CapturedAnswer answer;
  auto app = std::make_shared<testkit::FakeAppHandle>();
  EXPECT_TRUE(r.dispatch(app, make_call(std::move(name), std::move(args), answer)));
  auto got = answer.get();
  EXPECT_TRUE(got);
  EXPECT_EQ(answer.count(), 1);
  return got.value_or(std::pair<bool, std::string>{false, "<none>"});
}

TEST(CommandTable, DecodesDeclaredArgumentsInOrderWithTheFixedTexts) {
  auto r = make_table();
  struct Case {
    Json args;
    bool ok;
    std::string want;
  };
  // Rows are arguments, success and exact text. In {"flag": 1} all three fields are wrong, as name
  // and point are missing and flag is no boolean, yet only name is reported because it is read
  // first. With name given, the same flag becomes the first failure, still ahead of the missing
  // point.
  std::vector<Case> cases = {
      {{{"name", "a"}, {"point", {{"x", 3}}}}, true, R"({"name":"a","flag":false,"x":3})"},
      {{{"name", "a"}, {"flag", nullptr}, {"point", {{"x", 3}}}},
       true,
       R"({"name":"a","flag":false,"x":3})"},
      {{{"name", "a"}, {"flag", true}, {"point", {{"x", 4}}}},
       true,
       R"({"name":"a","flag":true,"x":4})"},
      // The first declared parameter that fails is the one reported.
      {{{"flag", 1}},
       false,
       "invalid args `name` for command `echo_args`: command echo_args missing required key name"},
      {{{"name", "a"}, {"flag", 1}},
       false,
       "invalid args `flag` for command `echo_args`: invalid type: integer `1`, expected a "
       "boolean"},
      {{{"name", "a"}, {"point", {{"y", 1}}}},
       false,
       "invalid args `point` for command `echo_args`: missing field `x`"},
  };
  for (const auto& c : cases) {
    auto got = call(r, "echo_args", c.args);
    EXPECT_EQ(got.first, c.ok) << c.args.dump();
    EXPECT_EQ(got.second, c.want) << c.args.dump();
  }
}

TEST(CommandTable, StateSelfAnswersAndFaults) {
  auto r = make_table();
  // The body would answer 1 and touches nothing of the context, so the refusal comes from the
  // command not being marked stateless while the app has no bag.
  EXPECT_EQ(call(r, "needs_state", Json::object()),
            (std::pair<bool, std::string>{false, std::string(command::kNoStateText)}));
  EXPECT_EQ(call(r, "answers_later", Json::object()),
            (std::pair<bool, std::string>{true, "\"later\""}));
  auto thrown = call(r, "throws_here", Json::object());
  EXPECT_FALSE(thrown.first);

  CapturedAnswer unused;
  auto app = std::make_shared<testkit::FakeAppHandle>();
  // Names match whole: echo_arg is one letter short of echo_args and is not ours. False leaves the
  // call for the framework to answer.
  EXPECT_FALSE(r.dispatch(app, make_call("echo_arg", Json::object(), unused)));
  EXPECT_FALSE(r.dispatch(app, make_call("abc", Json::object(), unused)));
}

// A stateless command runs without the shared bag: each accessor that reads
// it rejects the call as not ready (busy, with the fixed text) instead of
// reading a null; the clock is the table's and the runtime the process's own.
TEST(CommandContext, AStatelessCallReadsNothingItHasNot) {
  // Each row touches one accessor and drops its result; what counts is that the access itself
  // throws. The longest name built from these, reads_endpoints, is 15 bytes and so within the
  // table's limit.
  struct Case {
    std::string reads;
    std::function<void(Context&)> body;
  };
  const std::vector<Case> cases = {
      {"config", [](Context& c) { (void)c.config(); }},
      {"http", [](Context& c) { (void)c.http(); }},
      {"endpoints", [](Context& c) { (void)c.endpoints(); }},
      {"settings", [](Context& c) { (void)c.settings(); }},
      {"game_dir", [](Context& c) { (void)c.game_dir(); }},
      {"work_env", [](Context& c) { (void)c.work_env(); }},
  };
  auto app = std::make_shared<testkit::FakeAppHandle>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reads);
    auto made =
        command::CommandTable::create({{command::stateless(command::inline_command(
                                          "reads_" + c.reads,
                                          [body = c.body](Context& context) -> base::Result<void> {
                                            body(context);
                                            // Reached only if the accessor did not throw. The call
                                            // would then succeed with null, and the comparison
                                            // with the not-ready text would fail.
                                            return {};
                                          }))}},
                                      std::make_shared<testkit::FakeClock>());
    ASSERT_TRUE(made);
    CapturedAnswer answer;
    ASSERT_TRUE(made->dispatch(app, make_call("reads_" + c.reads, Json::object(), answer)));
    EXPECT_EQ(answer.get(),
              (std::pair<bool, std::string>{false, std::string(command::kNoStateText)}));
    EXPECT_EQ(answer.kind(), base::ErrorKind::busy);
  }

  const auto clock = std::make_shared<testkit::FakeClock>();
  auto made = command::CommandTable::create(
      {{command::stateless(command::inline_command("own_clock",
                                                   [&clock](Context& c) -> base::Result<bool> {
                                                     // Compares addresses, not values: the context must
                                                     // hand out the very clock given to create and the
                                                     // one process-wide runtime, not equal copies.
                                                     return &c.clock() == clock.get() &&
                                                            &c.runtime() ==
                                                                &async::Runtime::shared();
                                                   }))}},
      clock);
  ASSERT_TRUE(made);
  CapturedAnswer answer;
  ASSERT_TRUE(made->dispatch(app, make_call("own_clock", Json::object(), answer)));
  EXPECT_EQ(answer.get(), (std::pair<bool, std::string>{true, "true"}));
}

// A task command runs on the runtime of the app's shared bag, not on the
// process's own: the body sees itself on that runtime's task thread.
TEST(CommandTable, TasksRunOnTheSharedRuntime) {
  testkit::TempEnv env;
  // Declared before the bag because the bag keeps a plain pointer to it: locals are destroyed in
  // reverse order, so the runtime outlives the bag.
  async::Runtime runtime(async::RuntimeOptions{.task_threads = 1});
  auto shared = std::make_shared<command::Shared>(
      config::LoadedConfig{config::default_launcher_config(), env.root()},
      *http::Client::create(http::launcher_client_options()),
      std::make_shared<testkit::FakeClock>(), auth::test_support::MemoryStore());
  // Replaces the default, the process's runtime. Without this line the body would run on a thread
  // of another runtime and on_task_thread would not hold for this one.
  shared->runtime = &runtime;
  auto app = std::make_shared<testkit::FakeAppHandle>();
  command::register_shared(app, shared);
  auto made = command::CommandTable::create(
      {{command::task(
          "where_am_i",
          [&runtime](Context&) -> base::Result<bool> { return runtime.on_task_thread(); })}},
      std::make_shared<testkit::FakeClock>());
  ASSERT_TRUE(made);
  CapturedAnswer answer;
  ASSERT_TRUE(made->dispatch(app, make_call("where_am_i", Json::object(), answer)));
  // The body runs on another thread, so the answer may come after dispatch returns. The assertion
  // also guards the dereference of the answer below.
  ASSERT_TRUE(testkit::eventually([&] { return answer.count() == 1; }));
  EXPECT_EQ(answer.get()->second, "true");
  runtime.shutdown();
}

// A call's long work stops when the launcher's runtime shuts down, and a
// call that starts its work after that is stopped from the outset.
TEST(CommandContext, TheJobStopsWhenTheRuntimeShutsDown) {
  testkit::TempEnv env;
  async::Runtime runtime(async::RuntimeOptions{.task_threads = 1});
  auto shared = std::make_shared<command::Shared>(
      config::LoadedConfig{config::default_launcher_config(), env.root()},
      *http::Client::create(http::launcher_client_options()),
      std::make_shared<testkit::FakeClock>(), auth::test_support::MemoryStore());
  shared->runtime = &runtime;
  CapturedAnswer answer;
  // A Context keeps a reference to its call, so this must be a named local that outlives both
  // contexts below.
  const auto call = make_call("long_work", Json::object(), answer);
  // Built directly, without a table or an app: job() needs nothing but the bag's runtime.
  Context c(nullptr, call, shared, shared->clock);
  async::ProgressFunction sink([](auto...) {});
  const auto job = c.job(&sink);
  EXPECT_EQ(job.progress, &sink);
  EXPECT_FALSE(job.stop_requested());
  runtime.shutdown();
  // The job was made before the shutdown and still sees it, because it holds the runtime's stop
  // token and not a snapshot of its state.
  EXPECT_TRUE(job.stop_requested());
  EXPECT_TRUE(c.job().stop_requested());
  Context later(nullptr, call, shared, shared->clock);
  EXPECT_TRUE(later.job().stop_requested());
}

// The command table's own log hears a failure's cause with the command's name;
// a failure whose text says it all, and another command table, add nothing.
TEST(CommandTable, ItsLogHearsTheCausesOfFailedCalls) {
  std::vector<std::string> lines;
  // The last argument of base::fail is the cause, kept apart from the text the page gets. An empty
  // one means the text says it all.
  auto fails = [](std::string name, std::string cause) {
    return command::stateless(
        command::inline_command(std::move(name), [cause](Context&) -> base::Result<void> {
          return base::fail(base::ErrorKind::other, "mislukt", cause);
        }));
  };
  auto logged = command::CommandTable::create(
      {{fails("with_cause", "EIO at sector 7"), fails("text_only", "")}},
      std::make_shared<testkit::FakeClock>(),
      [&](std::string_view line) { lines.emplace_back(line); });
  // Made without a log, so its failures must not turn up in `lines`, which belongs to the other
  // table.
  auto quiet = command::CommandTable::create({{fails("with_cause", "EIO at sector 7")}},
                                             std::make_shared<testkit::FakeClock>());
  ASSERT_TRUE(logged && quiet);
  auto app = std::make_shared<testkit::FakeAppHandle>();
  // The quiet table has no text_only, so that dispatch returns false; hence the results are
  // dropped. Of the four calls, just one has both a cause and a log to hear it.
  for (const auto* table : {&*logged, &*quiet}) {
    for (std::string name : {"with_cause", "text_only"}) {
      CapturedAnswer answer;
      (void)table->dispatch(app, make_call(name, Json::object(), answer));
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"with_cause: mislukt (EIO at sector 7)"}));
}

TEST(CommandTable, RefusesDuplicateAndBadNamesAndNoClock) {
  using namespace command;
  auto body = [](Context&) -> std::optional<Reply> { return Json(nullptr); };
  // The two equal names sit in different lists, so the check has to span the joined lists and not
  // each list alone.
  auto dup = CommandTable::create({{task("same_name", body)}, {task("same_name", body)}},
                                  std::make_shared<testkit::FakeClock>());
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "command declared twice: same_name");
  EXPECT_FALSE(CommandTable::create({{task("abc", body)}}, std::make_shared<testkit::FakeClock>()));
  // The name is valid at 8 bytes, which leaves the null clock as the sole reason to refuse.
  EXPECT_FALSE(CommandTable::create({{task("no_clock", body)}}, nullptr));
  // This name is 23 bytes, one over the limit, as abc above is one under it.
  EXPECT_FALSE(CommandTable::create({{task("a_name_longer_than_22_b", body)}},
                                    std::make_shared<testkit::FakeClock>()));
}

// A module's test whose commands the table refuses fails with the table's
// reason, not with a crash on a table that was never made.
TEST(CommandTable, ATestsTableThatIsRefusedFailsWithTheReason) {
  using namespace command;
  auto body = [](Context&) -> std::optional<Reply> { return Json(nullptr); };
  for (const char* name : {"abc", "a_name_longer_than_22_b"}) {
    try {
      (void)test_support::made_table({{task(name, body)}}, std::make_shared<testkit::FakeClock>());
      // Reached only when made_table did not throw, that is, when the table accepted a bad name.
      ADD_FAILURE() << "the table took " << name;
    } catch (const std::invalid_argument& refused) {
      // The right-hand side is a std::string, so the texts are compared and not the character
      // pointers.
      EXPECT_EQ(refused.what(),
                "the command table refuses these commands: command name outside "
                "4..22 bytes: " +
                    std::string(name));
    }
  }
}

TEST(CommandTable, DescribesTheSurface) {
  auto r = make_table();
  auto d = r.describe();
  ASSERT_TRUE(d["commands"].is_array());
  // Commands are listed in name order: answers_later comes first although it is declared third.
  const auto& first = d["commands"][0];
  EXPECT_EQ(first["name"], "answers_later");
  // Stays null when the command is not listed, and the text comparison below then fails instead of
  // the lookup.
  Json echo;
  for (const auto& c : d["commands"])
    if (c["name"] == "echo_args") echo = c;
  EXPECT_EQ(
      echo.dump(),
      R"({"name":"echo_args","run":"inline","args":[{"name":"name","type":"string","optional":false},)"
      R"({"name":"flag","type":"boolean","optional":true},{"name":"point","type":"Point","optional":false}]})");
  EXPECT_FALSE(d["events"].empty());

  // Typed answers, event payloads and the records they name.
  Json typed;
  for (const auto& c : d["commands"])
    if (c["name"] == "typed_answer") typed = c;
  EXPECT_EQ(typed["reply"].dump(), R"({"type":"Point","nullable":false})");
  // echo_args builds its JSON by hand and returns std::optional<Reply>, so no answer type can be
  // derived and the reply key is left out.
  EXPECT_FALSE(echo.contains("reply"));
  // The types list gathers records from two sources: Point is there through the answer of
  // typed_answer, GameState through the payload of the game-state event.
  Json point, game_state;
  for (const auto& t : d["types"]) {
    if (t["name"] == "Point") point = t;
    if (t["name"] == "GameState") game_state = t;
  }
  EXPECT_EQ(point.dump(),
            R"({"name":"Point","fields":[{"name":"x","type":"i32","nullable":false}]})");
  EXPECT_EQ(game_state["fields"].size(), 2u);
  Json game_event;
  for (const auto& e : d["events"])
    if (e["name"] == "game-state") game_event = e;
  EXPECT_EQ(game_event["payload"].dump(), R"({"type":"GameState","nullable":false})");
}

TEST(CommandTable, TypedAnswersGoOutThroughTheirCodec) {
  auto r = make_table();
  // The body returns a Point, not JSON; {"x":7} is what reply_codec makes of it from
  // Point::table().
  EXPECT_EQ(call(r, "typed_answer", {{"name", "a"}, {"point", {{"x", 7}}}}),
            (std::pair<bool, std::string>{true, R"({"x":7})"}));
  EXPECT_EQ(call(r, "typed_answer", {{"name", ""}, {"point", {{"x", 7}}}}),
            (std::pair<bool, std::string>{false, "leeg"}));
}

}  // namespace
