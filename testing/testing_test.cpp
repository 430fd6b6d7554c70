/*
 * Exercises the helpers that other tests rely on: a private environment, canary files, a clock
 * moved by hand, HTTP fakes, polling, child processes and the display a window test gets. The
 * cases drive each helper through its public calls and judge visible results such as files,
 * replies, exit codes and counters. Environment changes go through a TempEnv, which puts the old
 * values back when its scope ends. The last case starts a separate probe program under several
 * environments and judges it by its exit code and output.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/eventually.h"
#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"
#include "testing/fake_service.h"
#include "testing/hostile.h"
#include "testing/launcher_process.h"
#include "testing/temp_env.h"

using namespace testkit;

TEST(TempEnv, PointsXdgFoldersAtAPrivateTreeAndRestoresThem) {
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after the variable is
  // changed. The marker lets an unset variable be compared like any other value.
  std::string before_copy = before ? before : "<unset>";
  std::filesystem::path root;
  {
    TempEnv env;
    // A copy, since root() returns a reference into env, which is gone when the path is checked
    // after the block.
    root = env.root();
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), env.data_home().string());
    EXPECT_EQ(std::getenv("HOME"), env.home().string());
    EXPECT_TRUE(std::filesystem::is_directory(env.runtime_dir()));
    // The folder "a" does not exist yet, so this also relies on write_text creating parents.
    write_text(env.data_home() / "a/b.txt", "x");
    EXPECT_EQ(read_text(env.data_home() / "a/b.txt"), "x");
  }
  const char* after = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(after ? std::string(after) : "<unset>", before_copy);
  EXPECT_FALSE(std::filesystem::exists(root));
}

// A file larger than any read buffer comes back whole and byte for byte.
TEST(TempEnv, ReadTextReturnsALargeFileWhole) {
  TempEnv env;
  // 3 << 20 is 3,145,728 bytes, exactly 48 of the 65,536-byte chunks read_text uses. Its loop
  // therefore has to stop on a read that returns nothing, not on a short one.
  std::string bytes(3 << 20, 'x');
  // The step does not divide the chunk size, so the marks shift from chunk to chunk: the first
  // chunk has one at offset 0, the second at 65,584 - 65,536 = 48. A chunk lost, repeated or
  // swapped then shows in the comparison.
  for (std::size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>('a' + i % 26);
  write_text(env.root() / "large", bytes);
  EXPECT_EQ(read_text(env.root() / "large"), bytes);
  // A missing file gives an empty string and no exception.
  EXPECT_EQ(read_text(env.root() / "missing"), "");
}

// The canaries notice every change a careless clean-up could make to them,
// at either size the tests use (one smaller than a canary's name).
TEST(Canaries, UntouchedUntilAnyOfThemChanges) {
  const auto append = [](const std::filesystem::path& p) {
    std::ofstream(p, std::ios::binary | std::ios::app) << "c";
  };
  const auto cut = [](const std::filesystem::path& p) {
    std::filesystem::resize_file(p, std::filesystem::file_size(p) - 1);
  };
  const auto overwrite_last = [](const std::filesystem::path& p) {
    // Opening for both reading and writing keeps the contents; writing alone would empty the file
    // first. The size stays the same, so only a look at the bytes can notice this change.
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(-1, std::ios::end);
    f << "x";
  };
  // The same bytes, now behind a link from outside the folder.
  const auto relink = [](const std::filesystem::path& p) {
    // From <folder>/deeper/canary-2.txt the three steps up lead to the parent of the canaries'
    // folder, so the copy lies beside that folder and not in it.
    const auto elsewhere = p.parent_path().parent_path().parent_path() / "elsewhere";
    std::filesystem::copy_file(p, elsewhere);
    std::filesystem::remove(p);
    std::filesystem::create_symlink(elsewhere, p);
  };
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
  };
  const Case cases[] = {
      {"a byte appended", append},
      {"the last byte cut off", cut},
      {"the last byte overwritten", overwrite_last},
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
      {"a link in its place", relink},
  };
  // Each change is tried at both sizes, since a check that compares only part of a file could pass
  // at one of them.
  for (std::size_t size : {std::size_t{10}, std::size_t{200'000}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at size " + std::to_string(size));
      // A fresh tree for each case, so that one change cannot be the reason a later case fails.
      TempEnv env;
      const Canaries canaries(env.root() / "outside", size);
      const auto log = canaries.folder() / "latest-canary.log";
      EXPECT_EQ(read_text(log).substr(0, 17), "latest-canary.log");
      // The name is 17 characters long and is kept whole: size 10 gives a file of 17 bytes, size
      // 200,000 one of 200,000.
      EXPECT_EQ(std::filesystem::file_size(log), std::max<std::size_t>(size, 17));
      // Checked before the change as well, so the false that follows can only come from the
      // change.
      EXPECT_TRUE(canaries.untouched());
      c.change(canaries.folder() / "deeper/canary-2.txt");
      EXPECT_FALSE(canaries.untouched());
    }
  }
}

// One move brings the wall time, the steady time and the timers of a
// runtime on the clock along together; setting the wall clock moves nothing
// else, and no move goes back.
TEST(FakeClock, OneMoveMovesEveryTimeAndTheTimers) {
  auto clock = std::make_shared<FakeClock>(1000);
  async::Runtime runtime({.task_threads = 1, .clock = clock});
  std::atomic<int> fired{0};
  runtime.after(std::chrono::milliseconds(250), [&] { ++fired; });
  const auto steady = clock->steady_now();
  EXPECT_EQ(clock->unix_millis(), 1000);
  // The clock is moved only once it reports a waiter. A move made earlier could be over before the
  // runtime had begun to wait on the clock.
  ASSERT_TRUE(eventually([&] { return clock->waiting() == 1; }));
  // Exactly the timer's delay, so the timer has to fire on reaching its deadline and not only past
  // it. The wall time goes from 1000 to 1250.
  clock->advance_ms(250);
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
  EXPECT_EQ(clock->unix_millis(), 1250);
  EXPECT_EQ(clock->steady_now() - steady, std::chrono::milliseconds(250));

  clock->set_unix_millis(500);  // the computer's clock set back
  EXPECT_EQ(clock->unix_millis(), 500);
  EXPECT_EQ(clock->steady_now() - steady, std::chrono::milliseconds(250));
  // A negative step is ignored: the wall time stays at 500 instead of going to 400, and the steady
  // time keeps its 250.
  clock->advance_ms(-100);
  EXPECT_EQ(clock->unix_millis(), 500);
  EXPECT_EQ(clock->steady_now() - steady, std::chrono::milliseconds(250));
  // The counter is declared after the runtime and so destroyed before it. Shutting down here ends
  // the runtime while the counter its timer refers to still exists.
  runtime.shutdown();
}

TEST(FakeHttpServer, ServesOnLoopback) {
  FakeHttpServer fake;
  fake.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong", "text/plain");
  });
  fake.start();
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The same form returns further down.
  EXPECT_EQ(fake.base_url().rfind("http://127.0.0.1:", 0), 0u);
  httplib::Client client("127.0.0.1", fake.port());
  auto res = client.Get("/ping");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "pong");
}

TEST(Eventually, WaitsForTheConditionAndGivesUpAtTheLimit) {
  std::atomic<int> calls{0};
  EXPECT_TRUE(eventually([&] { return ++calls >= 3; }));
  // The condition first holds on the third call, and the count shows it is not called again after
  // that.
  EXPECT_EQ(calls.load(), 3);
  EXPECT_FALSE(eventually([] { return false; }, std::chrono::milliseconds(20)));
  // A condition that already holds is not waited for, even with no time at all.
  EXPECT_TRUE(eventually([] { return true; }, std::chrono::milliseconds(0)));

  calls = 0;
  EXPECT_TRUE(holds_throughout([&] { return ++calls > 0; }, std::chrono::milliseconds(20)));
  // At least two calls show that the condition was watched over the time given, not just looked at
  // once.
  EXPECT_GE(calls.load(), 2);
  calls = 0;
  // True on calls 1 and 2 and false on call 3, so holding at first is not enough. The long limit
  // leaves a slow machine time to reach the third call.
  EXPECT_FALSE(holds_throughout([&] { return ++calls < 3; }, std::chrono::seconds(5)));
}

TEST(LauncherProcess, ExitCodeOutputAndInputOfAChild) {
  TempEnv env;
  write_text(env.root() / "in.txt", "invoer");
  // The script touches everything that can be redirected: cat copies the input file to the output,
  // echo writes to the error file, pwd shows the working folder, and the exit code is neither
  // success nor a common failure.
  auto p = LauncherProcess::start({.program = "/bin/sh",
                                   .args = {"-c", "cat; echo fout >&2; pwd; exit 3"},
                                   .stderr_file = env.root() / "err.txt",
                                   .stdout_file = env.root() / "out.txt",
                                   .stdin_file = env.root() / "in.txt",
                                   .working_dir = env.tmp_dir()});
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 3);
  // The system hands out a child's exit status once, so a second wait must answer from what the
  // first one kept.
  EXPECT_EQ(p.wait(std::chrono::milliseconds(0)), 3);
  // The input has no line end, so the folder from pwd follows it directly.
  EXPECT_EQ(p.stdout_text(), "invoer" + env.tmp_dir().string() + "\n");
  EXPECT_EQ(p.stderr_text(), "fout\n");
}

TEST(LauncherProcess, AChildStillRunningIsEndedAndReaped) {
  TempEnv env;
  pid_t pid = -1;
  {
    auto p = LauncherProcess::start(
        {.program = "/bin/sleep", .args = {"600"}, .stderr_file = env.root() / "err.txt"});
    pid = p.pid();
    EXPECT_TRUE(p.running());
    // Having no value means the child is still running when the time is up, which no exit code
    // could be confused with.
    EXPECT_EQ(p.wait(std::chrono::milliseconds(10)), std::nullopt);
  }
  // Reaped: the process id no longer names a child of ours.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);

  auto killed = LauncherProcess::start(
      {.program = "/bin/sleep", .args = {"600"}, .stderr_file = env.root() / "err.txt"});
  killed.signal(SIGKILL);
  // A death by signal is reported as a shell does it: 128 + 9 = 137 for SIGKILL.
  EXPECT_EQ(killed.wait(std::chrono::seconds(20)), 128 + SIGKILL);
}

TEST(FakeService, ScriptedRepliesInTurnRecordedRequestsAndHeldAnswers) {
  FakeService service;
  service.replies("/f",
                  {{503, "bezet"}, {200, "inhoud", {}, false, "text/plain", {{"X-Extra", "1"}}}});
  httplib::Client client("127.0.0.1", service.port());
  auto first = client.Get("/f?a=b", {{"Authorization", "Bearer t"}});
  auto second = client.Post("/f", "lichaam", "text/plain");
  auto third = client.Get("/f");
  auto other = client.Get("/nergens");
  // Checked before the results are used, because a request that failed holds no response.
  ASSERT_TRUE(first && second && third && other);
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(third->body, "inhoud");  // the last reply from then on
  EXPECT_EQ(third->get_header_value("X-Extra"), "1");
  EXPECT_EQ(other->status, 404);

  auto seen = service.seen("/f");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/f?a=b");
  EXPECT_EQ(seen[0].params.at("a"), "b");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer t");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "lichaam");
  // Three requests for /f and the one that got a 404: unknown paths are recorded too.
  EXPECT_EQ(service.total(), 4u);

  // Held answers wait for release(); the request itself has arrived.
  service.hold();
  // On a thread of its own, since the call does not return while answers are held.
  std::thread late([&] { EXPECT_TRUE(client.Get("/f")); });
  ASSERT_TRUE(eventually([&] { return service.count("/f") == 4; }));
  // Five requests have arrived by now, four for /f and one for the unknown path, but only the
  // first four are answered.
  EXPECT_EQ(service.answered(), 4);
  service.release();
  late.join();
  EXPECT_EQ(service.answered(), 5);

  // Routing by something other than the path, and forgetting.
  service.route_by([](const httplib::Request& req) { return req.body.empty() ? "leeg" : "vol"; });
  service.reply("vol", {201, "ja"});
  EXPECT_EQ(client.Post("/x", "iets", "text/plain")->status, 201);
  // An empty body is routed to "leeg", for which no reply was given, hence the 404.
  EXPECT_EQ(client.Post("/x", "", "text/plain")->status, 404);
  // Requests are recorded under the key the router returned, not under their path /x.
  EXPECT_EQ(service.seen("vol").size(), 1u);
  service.forget();
  EXPECT_EQ(service.total(), 0u);
}

// A window test takes the display and bus of the slot CTest gave it as its
// program loads, or, given none, a set of its own that ends with it; outside
// scripts/test-services it stops at once and says what to run. The probe is
// such a program: it prints what it got.
TEST(DisplaySlot, AWindowTestTakesItsSlotOrASetOfItsOwn) {
  // The build gives these paths relative to this test's executable.
  const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const auto probe = (here / TM_DISPLAY_PROBE).lexically_normal();
  const auto script = (here / TM_TEST_SERVICES_SCRIPT).lexically_normal();
  TempEnv env;
  auto dir = env.root() / "displays";
  std::filesystem::create_directories(dir);
  write_text(dir / "display-1.env",
             "DISPLAY=:4242\nDBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus-1\n");
  // Leaves out DISPLAY on purpose, for the case that expects a complaint about it.
  write_text(dir / "display-3.env", "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus-3\n");
  // Opening a FIFO to read normally blocks until someone writes to it, so a program that does not
  // look at the file type first would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "display-5.env").c_str(), 0600), 0);
  env.set("TM_TEST_SERVICES", script.string());
  // Stand for the display and bus of whoever started the test; the part without a slot checks that
  // the probe uses neither.
  env.set("DISPLAY", ":17");
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/bus-0");

  // Gives back the process along with its exit code, as callers read the output through it. Each
  // run names the same two files, so a result is looked at before the next run starts.
  const auto run = [&](std::vector<std::string> args = {}) {
    auto p = LauncherProcess::start({.program = probe,
                                     .args = std::move(args),
                                     .stderr_file = env.root() / "err.txt",
                                     .stdout_file = env.root() / "out.txt"});
    auto code = p.wait(std::chrono::seconds(150));
    return std::pair{code, std::move(p)};
  };
  // Clears all six variables the cases below set; one left behind could still look like a slot.
  const auto no_slot = [&] {
    for (const char* name : {"CTEST_RESOURCE_GROUP_COUNT", "CTEST_RESOURCE_GROUP_0",
                             "CTEST_RESOURCE_GROUP_0_GPUS", "CTEST_RESOURCE_GROUP_0_DISPLAYS",
                             "CTEST_RESOURCE_GROUP_1", "CTEST_RESOURCE_GROUP_1_DISPLAYS"})
      env.set(name, std::nullopt);
  };

  struct Case {
    const char* what;
    std::optional<std::string> count, group0, group0_slot, group1, group1_slot;
    int exit_code;
    std::string out, err;
  };
  // In the first case group 0 is for GPUs and group 1 for displays with id 1, so the probe must
  // pass over group 0 and read display-1.env, which gives :4242 and bus-1. No file exists for id
  // 7.
  const Case cases[] = {
      {"the displays slot among other resources", "2", "gpus", "id:1,slots:1", "displays",
       "id:1,slots:1", 0, ":4242|unix:path=/tmp/bus-1\n", ""},
      {"a slot nobody described", "1", "displays", "id:7,slots:1", std::nullopt, std::nullopt, 2,
       "", "cannot read"},
      {"a description without a display", "1", "displays", "id:3,slots:1", std::nullopt,
       std::nullopt, 2, "", "names no DISPLAY"},
      {"a FIFO in place of the description", "1", "displays", "id:5,slots:1", std::nullopt,
       std::nullopt, 2, "", "geen gewoon bestand"},
      {"an id that is no number", "1", "displays", "id:../1,slots:1", std::nullopt, std::nullopt, 2,
       "", "unexpected display id"},
  };
  // A value that is not empty is what test_services_dir() takes as running inside
  // scripts/test-services.
  env.set("TM_TEST_DISPLAYS_DIR", dir.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env.set("CTEST_RESOURCE_GROUP_COUNT", c.count);
    env.set("CTEST_RESOURCE_GROUP_0", c.group0);
    // Only the variable that fits the kind of group 0 is set; the other is unset, so nothing stays
    // from the case before.
    env.set("CTEST_RESOURCE_GROUP_0_GPUS", c.group0 == "gpus" ? c.group0_slot : std::nullopt);
    env.set("CTEST_RESOURCE_GROUP_0_DISPLAYS",
            c.group0 == "displays" ? c.group0_slot : std::nullopt);
    env.set("CTEST_RESOURCE_GROUP_1", c.group1);
    env.set("CTEST_RESOURCE_GROUP_1_DISPLAYS", c.group1_slot);
    auto [code, p] = run();
    EXPECT_EQ(code, c.exit_code);
    if (c.exit_code == 0) {
      // Only the start is compared, because the probe prints more after this line.
      EXPECT_EQ(p.stdout_text().rfind(c.out, 0), 0u) << p.stdout_text();
    } else {
      EXPECT_NE(p.stderr_text().find(c.err), std::string::npos) << p.stderr_text();
    }
  }

  // No slot: a display and bus of its own, not the ones it was started
  // with, and gone once the program has ended.
  {
    SCOPED_TRACE("no slot");
    no_slot();
    auto [code, p] = run();
    ASSERT_EQ(code, 0) << p.stderr_text();
    // "<display>|<bus>\n<X server's process>\n"
    const std::string out = p.stdout_text();
    const auto bar = out.find('|');
    const auto end = out.find('\n');
    ASSERT_TRUE(bar != std::string::npos && end != std::string::npos && bar < end) << out;
    const std::string display = out.substr(0, bar);
    // With ":9|unix:x" and a line end, bar is 2 and end is 9, so the bus starts at 3 and is 9 - 2
    // - 1 = 6 characters long.
    const std::string bus = out.substr(bar + 1, end - bar - 1);
    ASSERT_TRUE(display.size() > 1 && display[0] == ':') << out;
    EXPECT_NE(display, ":17");
    EXPECT_EQ(bus.rfind("unix:", 0), 0u) << out;
    EXPECT_NE(bus, "unix:path=/tmp/bus-0");
    // atoi gives 0 when no number follows, which the next check rejects.
    const pid_t server = std::atoi(out.c_str() + end + 1);
    ASSERT_GT(server, 0) << out;
    // An empty text means the process is gone; state Z means it ended but was not reaped yet,
    // which counts as ended too. The name in parentheses may itself hold a parenthesis, so the
    // last one is sought: in "12 (x) Z 1" it is at 5 and the state at 7.
    const auto ended = [](pid_t pid) {
      const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
      const auto state = stat.rfind(") ");
      return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
    };
    EXPECT_TRUE(eventually([&] { return ended(server); }, std::chrono::seconds(60)))
        << "the display outlived its test";
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      left.push_back(e.path().filename().string());
    // A folder is listed in no fixed order. Just the three files made above may be left, so a set
    // the probe started for itself must leave no description behind.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"display-1.env", "display-3.env", "display-5.env"}));
  }

  // Outside scripts/test-services: at once, with what to run; listing the
  // tests (CTest's discovery) needs no display.
  env.set("TM_TEST_DISPLAYS_DIR", std::nullopt);
  // Without the variable the probe exits with 2 and the advice, but passes when its arguments ask
  // only for the list of tests.
  for (bool listing : {false, true}) {
    SCOPED_TRACE(listing ? "listing outside" : "outside");
    auto [code, p] =
        run(listing ? std::vector<std::string>{"--gtest_list_tests"} : std::vector<std::string>{});
    EXPECT_EQ(code, listing ? 0 : 2);
    if (!listing) {
      EXPECT_NE(p.stderr_text().find("scripts/test-services ctest --test-dir build"),
                std::string::npos)
          << p.stderr_text();
    }
  }
}
