#include "launcher/src/install/progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json/failure.h"
#include "base/json/json.h"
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
  InstallProgressReporter reporter(app);
  reporter.report("libraries", "Minecraft en Fabric", 0, 3);
  reporter.report("libraries", "Minecraft en Fabric", 0, 3);
  emit_install_progress(app, "error", "Niet gelukt", 0, 0);
  // A step that counts files adds its bytes, the total only when known,
  // also between files.
  reporter.report_files("assets", "A", 1, 3, {4096, 65536}, false);
  reporter.report_files("mods", "M", 0, 2, {512, 0}, true);
  const auto events = app->payloads("install-progress");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(base::json::write(events[0]),
            R"({"stage":"libraries","done":0,"total":3,"label":"Minecraft en Fabric"})");
  EXPECT_EQ(base::json::write(events[2]),
            R"({"stage":"error","done":0,"total":0,"label":"Niet gelukt"})");
  EXPECT_EQ(
      base::json::write(events[3]),
      R"({"stage":"assets","done":1,"total":3,"label":"A","bytesDone":4096,"bytesTotal":65536})");
  EXPECT_EQ(base::json::write(events[4]),
            R"({"stage":"mods","done":0,"total":2,"label":"M","bytesDone":512})");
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
