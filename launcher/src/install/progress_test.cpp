#include "launcher/src/install/progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/path_below.h"
#include "base/json/failure.h"
#include "base/json/json.h"
#include "launcher/src/install/byte_tally.h"
#include "launcher/src/install/start_figure.h"
#include "testing/fake_app_handle.h"
#include "webshell/core/bridge.h"

namespace install {
namespace {

using testkit::FakeAppHandle;

TEST(InstallProgressReporter, OneEventPerReportInKeyOrder) {
  auto app = std::make_shared<FakeAppHandle>();
  StartShare share;
  InstallProgressReporter reporter(app, &share);
  reporter.report("manifest", "Manifest ophalen", 0, 1);
  reporter.report("libraries", "Minecraft en Fabric", 0, 3);
  emit_install_progress(app, events::Stage::error, "Niet gelukt", 0, 0);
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
  ASSERT_TRUE(share.last.get());
  EXPECT_EQ(install_progress_json(*share.last.get()), events[4]);
  // A stage the vocabulary lacks is not shown.
  reporter.report("iets", "x", 0, 1);
  EXPECT_EQ(app->payloads("install-progress").size(), 5u);
}

events::Stage stage(std::string_view name) {
  return base::from_wire_name<events::Stage>(name).value();
}

// The figures one start's reports carry, in order.
class Figures {
 public:
  Figures& step(std::string_view name) {
    seen.push_back(figure.step(stage(name)));
    return *this;
  }
  Figures& bytes(std::string_view name, std::uint64_t done, std::uint64_t total,
                 std::uint64_t estimate = 0) {
    seen.push_back(figure.bytes(stage(name), {done, total, total > 0 ? total : estimate}));
    return *this;
  }
  Figures& expect(std::string_view name, std::uint64_t bytes) {
    figure.expect(stage(name), bytes);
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

// A lone 50 MB file whose reply gives no length, counted as a pool counts
// it: the figure keeps moving, but it stays far from done while most of the
// file is still to come, and the file's end takes the downloads to their
// end.
TEST(StartFigure, AFileWithoutALengthTakesItsShareSlowly) {
  constexpr std::uint64_t kPiece = 64 * 1024;
  ByteTally tally({{"http://127.0.0.1:1/stad.jar", base::PathBelow{}, std::nullopt, std::nullopt}});
  StartFigure figure;
  figure.step(events::Stage::manifest);
  std::vector<std::uint32_t> at_mb;  // the figure as each megabyte is in
  std::uint32_t shown = 0;
  for (std::uint64_t done = kPiece; done < 50 * MB; done += kPiece) {
    tally.progress(0, done, 0);
    const auto count = tally.count();
    ASSERT_EQ(count.total, 0u);  // no total to show before the end
    shown = figure.bytes(events::Stage::mods, count);
    if (done == 9 * kPiece) EXPECT_LT(shown, 20u) << "at 576 kB";
    if (done % MB == 0) at_mb.push_back(shown);
  }
  for (std::size_t mb = 8; mb < at_mb.size(); ++mb)
    EXPECT_GT(at_mb[mb], at_mb[mb - 8]) << "the 8 MB up to " << mb + 1;
  EXPECT_LT(at_mb[8], 50u) << "at 9 MB";
  EXPECT_LT(shown, 70u) << "just before the end";
  tally.progress(0, 50 * MB, 0);
  tally.finished(0);
  EXPECT_EQ(figure.bytes(events::Stage::mods, tally.count()), 98u);
}

// A start that waited for the background pass goes on from where the pass
// got, never back; its own downloads count afresh from there.
TEST(StartFigure, GoesOnFromWhereThePassGot) {
  StartFigure pass;
  pass.step(events::Stage::manifest);
  const std::uint32_t got = pass.bytes(events::Stage::mods, {30 * MB, 60 * MB, 60 * MB});
  ASSERT_GT(got, 40u);
  StartFigure start;
  EXPECT_EQ(start.step(events::Stage::auth), 0u);
  start.go_on_from(pass);
  EXPECT_EQ(start.value(), got);
  EXPECT_EQ(start.step(events::Stage::manifest), got);
  // The start fetches the rest of the file anew: its first bytes move the
  // bar, though the pass had counted 30 MB of that step.
  EXPECT_EQ(start.bytes(events::Stage::mods, {0, 30 * MB, 30 * MB}), got);
  EXPECT_GT(start.bytes(events::Stage::mods, {15 * MB, 30 * MB, 30 * MB}), got);
  EXPECT_EQ(start.bytes(events::Stage::mods, {30 * MB, 30 * MB, 30 * MB}), 98u);
  // A figure further on than the pass keeps its place.
  StartFigure ahead;
  ahead.step(events::Stage::profile);
  ahead.go_on_from(pass);
  EXPECT_EQ(ahead.value(), 98u);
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

// The sent statuses of "prefetch-progress", as text.
std::vector<std::string> statuses(FakeAppHandle& app) {
  std::vector<std::string> sent;
  for (const auto& p : app.payloads("prefetch-progress")) sent.push_back(base::json::write(p));
  return sent;
}

// The background pass's status is weighed by bytes as a start's figure is,
// with the stage and its bytes: a status goes out when the figure or the
// stage changes, with the bytes of a file under way, or when finished files
// have moved the bytes by a two-hundredth of what is expected (at least
// 256 KiB).
TEST(PrefetchReporter, WeighsThePassByItsBytesAsAStartIs) {
  auto app = std::make_shared<FakeAppHandle>();
  PrefetchStatusCell cell;
  EXPECT_EQ(write_prefetch_status_json(cell.get()), R"({"state":"","percent":0,"label":""})");

  PrefetchReporter reporter(app, cell);
  StartFigure start;  // a start that gets the same reports
  reporter.start_pass();
  reporter.report("manifest", "Manifest ophalen", 0, 1);
  start.step(events::Stage::manifest);
  reporter.expect_bytes("java", 50 * MB);
  start.expect(events::Stage::java, 50 * MB);
  // Many files of 128 KiB each.
  for (std::uint64_t kb = 0; kb <= 50 * 1024; kb += 128) {
    const async::ByteCount count{kb * 1024, 50 * MB, 50 * MB};
    reporter.report_files("mods", "ZELK-mods en pack", kb / 128, 400, count, false);
    start.bytes(events::Stage::mods, count);
  }
  reporter.report("java", "Java zoeken", 0, 1);
  start.step(events::Stage::java);

  const auto sent = statuses(*app);
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0], R"({"state":"running","percent":0,"label":"Bijwerken…"})");
  EXPECT_EQ(sent[1],
            R"({"state":"running","percent":2,"label":"Bijwerken… 2%","stage":"manifest"})");
  EXPECT_EQ(
      sent[2],
      R"({"state":"running","percent":2,"label":"Bijwerken… 2%","stage":"mods","bytesDone":0,"bytesTotal":52428800})");
  // Half the figure's span for the file, half for the Java package to come.
  EXPECT_EQ(
      sent[sent.size() - 2],
      R"({"state":"running","percent":51,"label":"Bijwerken… 51%","stage":"mods","bytesDone":52428800,"bytesTotal":52428800})");
  EXPECT_EQ(sent.back(),
            R"({"state":"running","percent":51,"label":"Bijwerken… 51%","stage":"java"})");
  EXPECT_EQ(cell.get().percent, start.value());
  // A status for each whole percent and each 256 KiB of finished files, no
  // more (the figure moves by one every 1.1 MB here).
  std::uint64_t last_bytes = 0;
  std::uint32_t last_percent = 2;
  for (std::size_t i = 3; i + 1 < sent.size(); ++i) {
    const auto status = base::json::parse(sent[i]).value();
    const std::uint64_t bytes = status["bytesDone"];
    const std::uint32_t percent = status["percent"];
    if (percent == last_percent) EXPECT_GE(bytes - last_bytes, 256u * 1024) << sent[i];
    EXPECT_LE(bytes - last_bytes, 384u * 1024) << sent[i];
    last_bytes = bytes;
    last_percent = percent;
  }

  // A file under way: each report of its bytes is shown, so the line stands
  // where the bytes stopped.
  const std::size_t before = statuses(*app).size();
  reporter.report_files("java", "Java 99 downloaden", 0, 1, {64 * 1024, 12 * MB, 12 * MB}, true);
  reporter.report_files("java", "Java 99 downloaden", 0, 1, {128 * 1024, 12 * MB, 12 * MB}, true);
  reporter.report_files("java", "Java 99 downloaden", 0, 1, {128 * 1024, 12 * MB, 12 * MB}, true);
  const auto ticks = statuses(*app);
  ASSERT_EQ(ticks.size(), before + 2);
  EXPECT_NE(ticks.back().find(R"("bytesDone":131072)"), std::string::npos) << ticks.back();
}

// A start that waits for the background pass shows the pass's work in its
// own bar, marked waiting, from the pass's last report on, with the pass's
// figure; once the pass ends, the start's own steps go on from there. A
// pass that has said nothing yet leaves the start's own step, waiting; with
// no pass there is nothing to follow.
TEST(PassRelay, AStartThatWaitsShowsThePassAndGoesOnFromIt) {
  auto app = std::make_shared<FakeAppHandle>();
  PrefetchStatusCell cell;
  StartShare share;
  InstallProgressReporter start(app, &share);
  start.report("auth", "Sessie controleren", 0, 1);
  const auto sent = [&] {
    std::vector<std::string> out;
    for (const auto& p : app->payloads("install-progress")) out.push_back(base::json::write(p));
    return out;
  };
  {
    PrefetchReporter pass(app, cell, &share.pass);
    pass.start_pass();
    start.waiting(true);  // nothing reported yet: its own step, waiting
    pass.report("manifest", "Manifest ophalen", 0, 1);
    pass.report_files("mods", "ZELK-mods en pack", 0, 1, {20 * MB, 40 * MB, 40 * MB}, true);
    pass.report_files("mods", "ZELK-mods en pack", 0, 1, {30 * MB, 40 * MB, 40 * MB}, true);
    EXPECT_EQ(
        sent(),
        (std::vector<std::string>{
            R"({"stage":"auth","done":0,"total":1,"label":"Sessie controleren","percent":0})",
            R"({"stage":"auth","done":0,"total":1,"label":"Sessie controleren","percent":0,"waiting":true})",
            R"({"stage":"manifest","done":0,"total":1,"label":"Manifest ophalen","percent":2,"waiting":true})",
            R"({"stage":"mods","done":0,"total":1,"label":"ZELK-mods en pack","bytesDone":20971520,"bytesTotal":41943040,"percent":51,"waiting":true})",
            R"({"stage":"mods","done":0,"total":1,"label":"ZELK-mods en pack","bytesDone":31457280,"bytesTotal":41943040,"percent":74,"waiting":true})",
        }));
    EXPECT_EQ(cell.get().percent, 74u);
    // A page loaded again now is shown the same.
    EXPECT_EQ(base::json::write(install_progress_json(*share.last.get())), sent().back());
  }
  start.waiting(false);
  start.report("manifest", "Manifest ophalen", 0, 1);
  start.report_files("mods", "ZELK-mods en pack", 0, 1, {0, 10 * MB, 10 * MB}, false);
  start.report_files("mods", "ZELK-mods en pack", 1, 1, {10 * MB, 10 * MB, 10 * MB}, false);
  start.report("launch", "Minecraft starten", 1, 1);
  std::vector<std::uint32_t> own;
  for (const auto& p : app->payloads("install-progress")) {
    if (p.contains("waiting")) continue;
    own.push_back(p["percent"]);
  }
  EXPECT_EQ(own, (std::vector<std::uint32_t>{0, 74, 74, 98, 100}));

  // A later pass no longer reaches a start that goes on.
  const std::size_t count = app->payloads("install-progress").size();
  {
    PrefetchReporter later(app, cell, &share.pass);
    later.start_pass();
    later.report("manifest", "Manifest ophalen", 0, 1);
  }
  EXPECT_EQ(app->payloads("install-progress").size(), count);
  // Nothing to follow without a pass.
  start.waiting(true);
  start.waiting(false);
  EXPECT_EQ(app->payloads("install-progress").size(), count);
}

TEST(EmitPrefetchProgress, StoresEvenWithoutAHandle) {
  PrefetchStatusCell cell;
  emit_prefetch_progress(nullptr, cell,
                         PrefetchStatus{events::PrefetchState::ready, 100, "Klaar om te spelen"});
  EXPECT_EQ(write_prefetch_status_json(cell.get()),
            R"({"state":"ready","percent":100,"label":"Klaar om te spelen"})");
}

}  // namespace
}  // namespace install
