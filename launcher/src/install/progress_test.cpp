#include "launcher/src/install/progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json/failure.h"
#include "base/json/json.h"
#include "launcher/src/install/start_figure.h"
#include "testing/fake_app_handle.h"
#include "webshell/core/bridge.h"

namespace install {
namespace {

using testkit::FakeAppHandle;

TEST(PrefetchStagePercent, Table) {
  struct Case {
    const char* stage;
    std::uint64_t done, total;
    std::uint32_t percent;
  };
  const std::vector<Case> cases = {
      {"meta", 0, 1, 0},        {"libraries", 0, 10, 5},   {"libraries", 0, 0, 30},
      {"libraries", 5, 10, 17}, {"libraries", 10, 10, 30}, {"assets", 0, 3, 30},
      {"assets", 1, 3, 43},     {"assets", 3, 3, 70},      {"mods", 1, 2, 81},
      {"mods", 2, 2, 92},       {"mods", 9, 2, 92},        {"vehicles", 0, 4, 0},
      {"vehicles", 1, 4, 25},   {"vehicles", 0, 0, 100},   {"unknown", 1, 2, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prefetch_stage_percent(c.stage, c.done, c.total), c.percent)
        << c.stage << " " << c.done << "/" << c.total;
}

TEST(InstallProgressReporter, OneEventPerReportInKeyOrder) {
  auto app = std::make_shared<FakeAppHandle>();
  KeptInstallProgress kept;
  InstallProgressReporter reporter(app, &kept);
  reporter.report("manifest", "Manifest ophalen", 0, 1);
  reporter.report("libraries", "Minecraft en Fabric", 0, 3);
  emit_install_progress(app, "error", "Niet gelukt", 0, 0);
  // A step that downloads adds its bytes, the total only when known, also
  // between files; every report of the start carries its figure.
  reporter.report_files("assets", "A", 1, 3, {4096, 65536, 65536}, false);
  reporter.report_files("mods", "M", 0, 2, {512, 0, 2048}, true);
  const auto events = app->payloads("install-progress");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(base::json::write(events[0]),
            R"({"stage":"manifest","done":0,"total":1,"label":"Manifest ophalen","percent":2})");
  EXPECT_EQ(base::json::write(events[2]),
            R"({"stage":"error","done":0,"total":0,"label":"Niet gelukt"})");
  EXPECT_EQ(
      base::json::write(events[3]),
      R"({"stage":"assets","done":1,"total":3,"label":"A","bytesDone":4096,"bytesTotal":65536,"percent":10})");
  EXPECT_EQ(base::json::write(events[4]),
            R"({"stage":"mods","done":0,"total":2,"label":"M","bytesDone":512,"percent":11})");
  // A page that comes now is sent the last report whole, figure and all.
  ASSERT_TRUE(kept.get());
  EXPECT_EQ(install_progress_json(*kept.get()), events[4]);
}

// The figures one start's reports carry, in order.
class Figures {
 public:
  Figures& step(std::string_view stage) {
    seen.push_back(figure.step(stage));
    return *this;
  }
  Figures& bytes(std::string_view stage, std::uint64_t done, std::uint64_t total,
                 std::uint64_t estimate = 0) {
    seen.push_back(figure.bytes(stage, {done, total, total > 0 ? total : estimate}));
    return *this;
  }
  Figures& expect(std::string_view stage, std::uint64_t bytes) {
    figure.expect(stage, bytes);
    return *this;
  }
  StartFigure figure;
  std::vector<std::uint32_t> seen;
};

constexpr std::uint64_t MB = 1 << 20;

TEST(StartFigure, TheOnlyDownloadTakesTheWholeSpan) {
  Figures f;
  f.step("auth").step("manifest").step("meta");
  // Game files and content all in place: nothing moves.
  f.bytes("libraries", 0, 0).bytes("assets", 0, 0).bytes("mods", 0, 0).step("java");
  // A quarter of the start's only download is a quarter of the way.
  f.bytes("java", 0, 60 * MB).bytes("java", 15 * MB, 60 * MB).bytes("java", 30 * MB, 60 * MB);
  f.bytes("java", 60 * MB, 60 * MB).step("launch");
  EXPECT_EQ(f.seen, (std::vector<std::uint32_t>{0, 2, 4, 4, 4, 4, 4, 4, 28, 51, 98, 100}));
}

// A 30 MB server file and a Java package that the search said would come:
// each moves the bar by its share of the bytes. The package turns out
// smaller than expected; the rest of the bar is shared out again.
TEST(StartFigure, StepsShareTheBarByTheirBytes) {
  Figures f;
  f.step("manifest").expect("java", 50 * MB).expect("mods", 30 * MB).step("meta");
  f.bytes("libraries", 0, 0).bytes("assets", 0, 0);
  f.bytes("mods", 0, 30 * MB).bytes("mods", 15 * MB, 30 * MB).bytes("mods", 30 * MB, 30 * MB);
  f.step("java").bytes("java", 0, 40 * MB).bytes("java", 20 * MB, 40 * MB);
  f.bytes("java", 40 * MB, 40 * MB).step("launch");
  EXPECT_EQ(f.seen, (std::vector<std::uint32_t>{2, 4, 4, 4, 4, 22, 39, 39, 39, 68, 98, 100}));
}

// What the launcher learns late, a guess that proves wrong, an attempt that
// starts over and a file of unknown length: the figure never goes back and
// moves with every byte that comes.
TEST(StartFigure, NeverBackAndNeverStillWhileBytesCome) {
  Figures f;
  f.step("meta").bytes("libraries", 0, 8 * MB).bytes("libraries", 4 * MB, 8 * MB);
  f.expect("java", 50 * MB).expect("mods", 10 * MB);  // known only now
  f.bytes("libraries", 8 * MB, 8 * MB);
  f.bytes("mods", 0, 0, 1 * MB);                    // states no size
  for (std::uint64_t done = 1; done <= 20; ++done)  // and brings 20 MB
    f.bytes("mods", done * MB, 0, 2 * done * MB);
  f.bytes("mods", 20 * MB, 20 * MB);
  f.bytes("java", 0, 0, 50 * MB).bytes("java", 5 * MB, 0, 50 * MB);
  f.bytes("java", 2 * MB, 0, 50 * MB);  // started over
  f.bytes("java", 30 * MB, 80 * MB).expect("java", 0).bytes("java", 80 * MB, 80 * MB);
  f.step("java").step("launch");
  ASSERT_EQ(f.seen.size(), 33u);
  for (std::size_t i = 1; i < f.seen.size(); ++i)
    EXPECT_LE(f.seen[i - 1], f.seen[i]) << "report " << i;
  EXPECT_GT(f.seen[2], f.seen[1]);  // half the libraries
  // The file without a size moves the bar all along, though it runs on
  // longer than it seemed it would.
  EXPECT_GE(f.seen[24], f.seen[4] + 10);
  EXPECT_LT(f.seen[25], 70u);  // the Java package is yet to come
  EXPECT_EQ(f.seen[30], 98u);  // all downloads in
  EXPECT_EQ(f.seen.back(), 100u);
}

// A failed step carries the very record the call's rejection carries, and it
// reads back as the failure (its cause stays in the log).
TEST(InstallProgressReporter, AFailedStepCarriesTheFailureAsTheRejectionDoes) {
  using base::Area;
  using base::Error;
  using base::ErrorKind;
  using base::Reason;
  using base::Service;
  const Error cases[] = {
      Error(ErrorKind::disk_full, "schijf vol", "os error 28"),
      Error(ErrorKind::offline, "niet bereikbaar").from(Service::game_files),
      Error(ErrorKind::server, "Server gaf HTTP 503").from(Service::website, Area::store),
      Error(ErrorKind::not_configured, "uit").from(Service::updates).because(Reason::updates_off),
  };
  for (const auto& error : cases) {
    auto app = std::make_shared<FakeAppHandle>();
    InstallProgressReporter(app).report_failure(error);
    const auto events = app->payloads("install-progress");
    ASSERT_EQ(events.size(), 1u) << error;
    EXPECT_EQ(events[0]["label"], "Fout: " + error.text());
    const auto rejection = base::json::parse(webshell::bridge_answer(base::fail(error)));
    ASSERT_TRUE(rejection);
    EXPECT_EQ(events[0]["failure"], (*rejection)["failure"]) << error;
    auto read = base::json::decode_value(events[0]["failure"], base::json::WireFailure::codec());
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->error(), Error(error.kind(), error.text())
                                 .from(error.service(), error.area())
                                 .because(error.reason()));
  }
}

TEST(PrefetchReporter, SendsOnlyWhenThePercentageChanges) {
  auto app = std::make_shared<FakeAppHandle>();
  PrefetchStatusCell cell;
  EXPECT_EQ(write_prefetch_status_json(cell.get()), R"({"state":"","percent":0,"label":""})");

  PrefetchReporter reporter(app, cell);
  reporter.start_pass();
  reporter.report("meta", "Versie-informatie ophalen", 0, 1);  // still 0: nothing
  reporter.report("libraries", "x", 0, 4);                     // 5
  reporter.report("libraries", "x", 0, 4);                     // 5 again: nothing
  reporter.report("libraries", "x", 0, 0);                     // empty stage: complete, 30
  reporter.report("mods", "x", 2, 2);                          // 92
  reporter.report("vehicles", "x", 0, 2);                      // 0: starts over
  reporter.report("vehicles", "x", 2, 2);                      // 100
  reporter.report_java_step();                                 // 92

  std::vector<std::string> sent;
  for (const auto& p : app->payloads("prefetch-progress")) sent.push_back(base::json::write(p));
  const std::vector<std::string> expected = {
      R"({"state":"running","percent":0,"label":"Bijwerken…"})",
      R"({"state":"running","percent":5,"label":"Bijwerken… 5%"})",
      R"({"state":"running","percent":30,"label":"Bijwerken… 30%"})",
      R"({"state":"running","percent":92,"label":"Bijwerken… 92%"})",
      R"({"state":"running","percent":0,"label":"Bijwerken… 0%"})",
      R"({"state":"running","percent":100,"label":"Bijwerken… 100%"})",
      R"({"state":"running","percent":92,"label":"Bijwerken… 92%"})",
  };
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(write_prefetch_status_json(cell.get()),
            R"({"state":"running","percent":92,"label":"Bijwerken… 92%"})");
}

TEST(EmitPrefetchProgress, StoresEvenWithoutAHandle) {
  PrefetchStatusCell cell;
  emit_prefetch_progress(nullptr, cell, PrefetchStatus{"ready", 100, "Klaar om te spelen"});
  EXPECT_EQ(write_prefetch_status_json(cell.get()),
            R"({"state":"ready","percent":100,"label":"Klaar om te spelen"})");
}

}  // namespace
}  // namespace install
