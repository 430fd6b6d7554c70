/*
 * Runs the download functions against local fake servers and a temporary game folder, and checks
 * the returned bytes, the files on disk, the error texts, the requests the servers saw and the
 * progress reports. The fixture gives each test its own folder, server, runtime and pace. Tests of
 * a pool in mid-run start it on a second thread or hold back a server's answer, and poll with
 * eventually where cleanup may finish after the pool has returned.
 */
#include "launcher/src/install/downloads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/install/fake_file_server.h"
#include "launcher/src/install/recording_reporter.h"
#include "testing/eventually.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace install {
namespace {

namespace fs = std::filesystem;
using test_support::FakeFileServer;
using test_support::RecordingReporter;
using testkit::read_text;
using testkit::write_text;

const std::string kBody = "the right bytes";
// Constants of one source file are initialised in the order written, so this must follow kBody,
// and kShaUpper must follow this.
const std::string kSha = crypto::sha1_hex(kBody);
// Changes ASCII letters only, which is enough for hex digits, and does not depend on the locale.
std::string upper_case(std::string s) {
  for (auto& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}
const std::string kShaUpper = upper_case(kSha);

http::Client new_client() { return http::Client::create(http::launcher_client_options()).value(); }

// Looks through the whole tree under the folder, which must exist, since the iterator throws
// otherwise. The extension is what follows the last dot, so "a.jar.0a1b2c3d.part" counts.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().extension() == ".part") names.push_back(e.path().filename().string());
  return names;
}

// The members build on one another in the order written: the game folder comes from env, in_game
// from the folder, and options refers to runtime and pace. Moving one above what it uses would
// read an object not yet built.
class Downloads : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  paths::GameDir in_game = gamedir::test_support::checked_game_dir(game);
  FakeFileServer server;
  http::Client http = new_client();
  async::Runtime runtime;
  // Shared with options, which sees it as const. A test that calls set() here therefore changes
  // the pace its pools read.
  std::shared_ptr<DownloadPace> pace = std::make_shared<DownloadPace>();
  InstallOptions options{runtime, pace};
};

TEST_F(Downloads, IsFileCurrentTable) {
  write_text(game / "a.bin", kBody);
  fs::create_directories(game / "folder");
  struct Case {
    base::PathBelow dest;
    std::optional<std::string> sha;
    bool current;
  };
  // Without a hash a regular file is enough, but an empty hash is still a hash and matches
  // nothing. Letter case is ignored; a leading space is not, as it makes the text 41 characters
  // instead of 40.
  const std::vector<Case> cases = {
      {in_game / "missing", std::nullopt, false}, {in_game / "folder", std::nullopt, false},
      {in_game / "a.bin", std::nullopt, true},    {in_game / "a.bin", kSha, true},
      {in_game / "a.bin", kShaUpper, true},       {in_game / "a.bin", std::string(40, '0'), false},
      {in_game / "a.bin", std::string(), false},  {in_game / "a.bin", " " + kSha, false},
  };
  // The address stays empty because the check reads only the disk.
  for (const auto& c : cases)
    EXPECT_EQ(is_file_current(DownloadItem{"", c.dest, c.sha}), c.current)
        << c.dest.path() << " " << c.sha.value_or("<none>");
}

TEST_F(Downloads, WrongBytesFirstThenCacheBustingRetry) {
  // The bodies are answered in turn: the first request gets the stale one, the second the right
  // one.
  server.serve("/a.jar", {"stale cache copy", kBody});
  auto got = download_verified(http, server.url("/a.jar"), {}, kShaUpper);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, kBody);
  // The first request must look like an ordinary read, without cache headers or an added query;
  // both appear only on the retry.
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/a.jar");
  EXPECT_EQ(seen[0].cache_control, "");
  EXPECT_EQ(seen[0].pragma, "");
  EXPECT_EQ(seen[1].target, "/a.jar?v=" + kShaUpper);  // the hash exactly as given
  EXPECT_EQ(seen[1].cache_control, "no-cache");
  EXPECT_EQ(seen[1].pragma, "no-cache");
}

// The file of a retry starts over: nothing of a longer stale copy stays.
TEST_F(Downloads, ARetryWritesTheFileFromTheStart) {
  // The stale body has 47 bytes and the right one 15. Writing over it without truncating would
  // leave 32 stale bytes at the end, and appending would give 62.
  server.serve("/a.jar", {"a stale cache copy, longer than the right bytes", kBody});
  ASSERT_TRUE(download_items({{server.url("/a.jar"), in_game / "a.jar", kSha}}, http, {}, options));
  EXPECT_EQ(read_text(game / "a.jar"), kBody);
  EXPECT_TRUE(leftovers(game).empty());
}

TEST_F(Downloads, HttpMismatchGivesUpAfterThreeAttempts) {
  // The single body is given again for each request, so all three attempts see the same wrong
  // bytes.
  server.serve("/a.jar", {"wrong"});
  // The address already has a query, so the retries must add "&v=" and keep the token.
  const std::string url = server.url("/a.jar") + "?token=1";
  auto got = download_verified(http, url, {}, kSha);
  ASSERT_FALSE(got);
  // "{dest}" is still in the text because download_verified has no destination; the pool is what
  // fills it in.
  EXPECT_EQ(got.error().text(), "SHA1 klopt niet voor {dest} (verwacht " + kSha + ", kreeg " +
                                    crypto::sha1_hex("wrong") + ")");
  EXPECT_EQ(got.error().kind(), base::ErrorKind::server);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/a.jar?token=1");
  EXPECT_EQ(seen[1].target, "/a.jar?token=1&v=" + kSha);
  EXPECT_EQ(seen[2].target, "/a.jar?token=1&v=" + kSha);
}

TEST_F(Downloads, RetryFailuresNameTheCacheBustingAddress) {
  server.serve("/a.jar", {"wrong"});
  // The first request gets 200 with wrong bytes, which leads to a retry, and that retry gets 404.
  // A failed request ends the download at once, so there are two requests and not three.
  server.statuses("/a.jar", {200, 404});
  auto got = download_verified(http, server.url("/a.jar"), {}, kSha);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), server.url("/a.jar") + "?v=" + kSha + ": HTTP 404 Not Found");
  EXPECT_EQ(server.requests(), 2u);

  // A first read that fails is not retried and names the plain address.
  server.serve("/b.jar", {"x"});
  server.status("/b.jar", 500);
  auto first = download_verified(http, server.url("/b.jar"), {}, kSha);
  EXPECT_EQ(first.error().text(), server.url("/b.jar") + ": HTTP 500 Internal Server Error");
  // The two requests from above plus this one: a status failure on the first read brings no second
  // try.
  EXPECT_EQ(server.requests(), 3u);
}

// The transfer keeps only the sink's text; the failure keeps its kind too.
TEST_F(Downloads, AFullDiskStaysAFullDisk) {
  // Restarting succeeds and the first write fails, so the error arises while a chunk is being
  // accepted and must pass through the refused path of download_verified_to.
  struct FullDisk final : http::Sink {
    base::Result<void> restart() override { return {}; }
    base::Result<void> write(std::string_view) override {
      return base::fail(base::ErrorKind::disk_full, "schijf vol");
    }
  } sink;
  server.serve("/a.jar", {"bytes"});
  // The cap of 1024 is far above the 5 bytes sent and no hash is given, which leaves the sink as
  // the one cause of failure.
  auto got = download_verified_to(http, server.url("/a.jar"), {}, std::nullopt, 1024, sink);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "schijf vol");
  EXPECT_EQ(got.error().kind(), base::ErrorKind::disk_full);
}

TEST_F(Downloads, NoExpectedHashAcceptsAnyBytes) {
  server.serve("/r.txt", {"whatever"});
  EXPECT_EQ(download_verified(http, server.url("/r.txt"), {}, std::nullopt).value(), "whatever");
  // With nothing to compare there can be no mismatch, and so no retry.
  EXPECT_EQ(server.requests(), 1u);
}

TEST_F(Downloads, FileSourceMismatchFailsAtOnce) {
  write_text(env.root() / "src/a.jar", "local wrong");
  auto got = download_verified(http, "file://src/a.jar", env.root(), kSha);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text().starts_with("SHA1 klopt niet voor {dest}"));
  write_text(env.root() / "src/b.jar", kBody);
  EXPECT_EQ(download_verified(http, "src/b.jar", env.root(), kSha).value(), kBody);
  // An empty expected hash can never match.
  EXPECT_FALSE(download_verified(http, "src/b.jar", env.root(), std::string()));
}

TEST_F(Downloads, PoolRefusesParentStepsBeforeAnyRequest) {
  server.serve("/a.jar", {kBody});
  // The first item is sound, which shows that one bad path refuses the whole list. On POSIX
  // systems the backslashes in the second are ordinary characters of a single file name, yet its
  // ".." parts must still be found.
  const std::vector<DownloadItem> items = {
      {server.url("/a.jar"), in_game / "mods/a.jar", kSha},
      {server.url("/a.jar"), in_game / "mods\\..\\..\\evil.jar", kSha},
  };
  auto got = download_items(items, http, {}, options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "Onveilig pad in manifest geweigerd: " + (game / "mods\\..\\..\\evil.jar").string());
  EXPECT_EQ(server.requests(), 0u);
  // Not even the folder of the sound item may have been made, so the refusal comes before any work
  // on disk.
  EXPECT_FALSE(fs::exists(game / "mods"));
}

TEST_F(Downloads, PoolFetchesWhatIsMissingAndReportsEachFile) {
  std::vector<DownloadItem> items;
  for (int i = 0; i < 5; ++i) {
    const std::string body = "file " + std::to_string(i);
    server.serve("/f" + std::to_string(i), {body});
    items.push_back({server.url("/f" + std::to_string(i)),
                     in_game / "deep/dir" / ("f" + std::to_string(i)), crypto::sha1_hex(body)});
  }
  // Its content matches the expected hash, so the pool drops this item and counts four files, not
  // five.
  write_text(game / "deep/dir/f2", "file 2");  // already in place
  RecordingReporter reporter;
  auto got = download_items(items, http, {}, options, {&reporter, {}},
                            StageLabel{events::Stage::mods, "ZELK-mods en pack"});
  ASSERT_TRUE(got) << got.error();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(read_text(game / "deep/dir" / ("f" + std::to_string(i))),
              "file " + std::to_string(i));
  EXPECT_EQ(server.requests(), 4u);
  // The total is the number of files to fetch. The opening 0/4 comes before any file is done, then
  // one report follows each finished file.
  const std::vector<std::string> expected = {
      "mods|ZELK-mods en pack|0/4", "mods|ZELK-mods en pack|1/4", "mods|ZELK-mods en pack|2/4",
      "mods|ZELK-mods en pack|3/4", "mods|ZELK-mods en pack|4/4"};
  EXPECT_EQ(reporter.seen(), expected);
  EXPECT_TRUE(leftovers(game).empty());

  // Everything current now: no request, one report of an empty stage.
  RecordingReporter again;
  ASSERT_TRUE(download_items(items, http, {}, options, {&again, {}},
                             StageLabel{events::Stage::assets, "Geluiden en textures"}));
  EXPECT_EQ(server.requests(), 4u);
  EXPECT_EQ(again.seen(), std::vector<std::string>{"assets|Geluiden en textures|0/0"});
}

// A pool reports the bytes of its files: with each finished file, and while
// a large one is on its way and no file finishes. The total is the sum of the
// stated sizes and, for a file that states none, of the length its reply
// announces; unknown (0) while a file's length is, with an estimate that
// grows with what comes.
TEST_F(Downloads, PoolReportsBytesWhileALargeFileArrives) {
  struct FilesReport {
    std::uint64_t done, total, bytes_done, bytes_total, estimate;
    bool between_files;
  };
  // Keeps the reports that carry bytes and ignores the plain ones. The lock is needed because the
  // pool reports from its own thread while the test polls; reports() hands out a copy, so the
  // caller can loop over it without the lock.
  class BytesRecorder final : public ProgressReporter {
   public:
    void report(std::string_view, std::string_view, std::uint64_t, std::uint64_t) override {}
    void report_files(std::string_view, std::string_view, std::uint64_t done, std::uint64_t total,
                      async::ByteCount bytes, bool between_files) override {
      std::lock_guard lock(mutex);
      seen.push_back({done, total, bytes.done, bytes.total, bytes.estimate, between_files});
    }
    std::vector<FilesReport> reports() {
      std::lock_guard lock(mutex);
      return seen;
    }
    std::mutex mutex;
    std::vector<FilesReport> seen;
  };

  const std::string half(6000, 'x');
  const std::string whole = half + half;
  std::mutex mutex;
  std::condition_variable cv;
  bool go_on = false;
  testkit::FakeHttpServer large;
  large.server().Get("/large.jar", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(whole.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The provider is called once per half: at offset 0 it sends 6000
                               // bytes at once, at offset 6000 it waits until the test lets it go
                               // on. The reply has announced 12000 bytes by then.
                               if (offset == half.size()) {
                                 std::unique_lock lock(mutex);
                                 // The time limit keeps a failed test from blocking the server
                                 // thread for good. The predicate covers a wake-up without cause
                                 // and a go_on set before the wait began.
                                 cv.wait_for(lock, std::chrono::seconds(20), [&] { return go_on; });
                               }
                               return sink.write(half.data(), half.size());
                             });
  });
  large.start();
  const std::vector<DownloadItem> items = {{large.base_url() + "/large.jar", in_game / "large.jar",
                                            crypto::sha1_hex(whole), whole.size()}};
  BytesRecorder reporter;
  // download_items blocks until the pool ends, so it needs a thread of its own while the test
  // watches the reports and then releases the second half.
  auto pool = std::async(std::launch::async, [&] {
    return download_items(items, http, {}, options, {&reporter, {}},
                          StageLabel{events::Stage::libraries, "L"});
  });
  // Half the file has come and nothing finished: the bytes are reported.
  EXPECT_TRUE(testkit::eventually([&] {
    // Looks for a report made between files with no file done and exactly 6000 bytes in. The check
    // around it is an EXPECT, so the test goes on after a failure and still releases the server.
    for (const auto& r : reporter.reports())
      if (r.between_files && r.done == 0 && r.bytes_done == half.size()) return true;
    return false;
  }));
  {
    // The flag is set under the mutex the provider waits with; otherwise the change could fall
    // between its check and its sleep, and the notification would be missed.
    std::lock_guard lock(mutex);
    go_on = true;
  }
  cv.notify_all();
  auto got = pool.get();
  ASSERT_TRUE(got) << got.error();
  const auto seen = reporter.reports();
  // At least the opening report, one made while the second half was held back, and the closing
  // one.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_FALSE(seen.front().between_files);
  EXPECT_EQ(seen.front().bytes_done, 0u);
  // The item states its size, so the total is known from the very first report and stays 12000.
  for (const auto& r : seen) EXPECT_EQ(r.bytes_total, whole.size());
  EXPECT_FALSE(seen.back().between_files);
  EXPECT_EQ(seen.back().done, 1u);
  EXPECT_EQ(seen.back().bytes_done, whole.size());

  // Items of unstated size: one whose reply announces its length, one that
  // drips without a length at a steady pace. Until the second is in, the
  // total is not known and the estimate stays ahead of what came.
  server.serve("/small", {kBody});
  // A server of its own whose 40,000 bytes come slowly and without an announced length, so that
  // reports are made while the total is still unknown.
  testkit::FakeHttpServer drip;
  drip.server().Get("/drip", [](const httplib::Request&, httplib::Response& res) {
    testkit::set_trickling_content(res, std::chrono::milliseconds(20), 40'000, 1000);
  });
  drip.start();
  BytesRecorder unsized;
  const std::vector<DownloadItem> unstated = {
      {server.url("/small"), in_game / "small", kSha},
      {drip.base_url() + "/drip", in_game / "drip", crypto::sha1_hex(std::string(40'000, 'x'))}};
  auto got_unstated = download_items(unstated, http, {}, options, {&unsized, {}},
                                     StageLabel{events::Stage::mods, "M"});
  ASSERT_TRUE(got_unstated) << got_unstated.error();
  const auto reports = unsized.reports();
  ASSERT_GE(reports.size(), 3u);
  bool dripping_seen = false;
  // Stops before the last report, the one made once both files are in, where the total is known
  // and the estimate equals it.
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].bytes_total, 0u) << i;
    EXPECT_GT(reports[i].estimate, reports[i].bytes_done) << i;
    // The small file brings 15 bytes, so any count above that must include bytes of the slow file
    // still on its way.
    dripping_seen = dripping_seen || reports[i].bytes_done > kBody.size();
  }
  EXPECT_TRUE(dripping_seen);
  EXPECT_EQ(reports.back().done, 2u);
  // 15 bytes of the small file and 40,000 of the slow one: 40,015 in all.
  EXPECT_EQ(reports.back().bytes_done, kBody.size() + 40'000);
  EXPECT_EQ(reports.back().bytes_total, kBody.size() + 40'000);
  EXPECT_EQ(reports.back().estimate, kBody.size() + 40'000);
}

TEST_F(Downloads, PoolRemovesOldPartFilesOfACrashInTheFoldersItWrites) {
  server.serve("/a.jar", {kBody});
  // Twice the one-day limit, so the age check does not hinge on a few seconds.
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  struct Case {
    fs::path file;
    bool old;
    bool stays;
  };
  // A file goes only if it is old, has eight lower-case hex digits before ".part", and lies in a
  // folder of this pass. b.jar is not an item here and still goes, as the folder decides and not
  // the item's name.
  const std::vector<Case> cases = {
      {game / "mods/a.jar.0a1b2c3d.part", true, false},
      {game / "mods/b.jar.ffff0000.part", true, false},
      {game / "mods/c.jar.0a1b2c3d.part", false, true},  // may be another download's
      {game / "mods/notes.part", true, true},            // not our naming
      {game / "mods/d.jar.0A1B2C3D.part", true, true},
      {game / "other/e.jar.0a1b2c3d.part", true, true},  // a folder this pass does not write
  };
  for (const auto& c : cases) {
    write_text(c.file, "cut off");
    // Must come after the write, which would set the time back to now.
    if (c.old) fs::last_write_time(c.file, two_days_ago);
  }
  ASSERT_TRUE(
      download_items({{server.url("/a.jar"), in_game / "mods/a.jar", kSha}}, http, {}, options));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), c.stays) << c.file;
  EXPECT_EQ(read_text(game / "mods/a.jar"), kBody);
}

TEST_F(Downloads, SameStemDifferentExtensionsDoNotShareATemporaryFile) {
  // Each body repeats its own letter, so bytes of one in the other's file would change the hash.
  // Names made by swapping the extension would both give "pack.part".
  const std::string zip(300 * 1024, 'z');
  const std::string json(300 * 1024, 'j');
  server.serve("/pack.zip", {zip});
  server.serve("/pack.json", {json});
  // The pause of each answer keeps both downloads open at the same time, without which a shared
  // temporary file could go unnoticed.
  server.delay(std::chrono::milliseconds(30));
  const std::vector<DownloadItem> items = {
      {server.url("/pack.zip"), in_game / "resourcepacks/pack.zip", crypto::sha1_hex(zip)},
      {server.url("/pack.json"), in_game / "resourcepacks/pack.json", crypto::sha1_hex(json)},
  };
  auto got = download_items(items, http, {}, options);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(read_text(game / "resourcepacks/pack.zip"), zip);
  EXPECT_EQ(read_text(game / "resourcepacks/pack.json"), json);
  EXPECT_TRUE(leftovers(game).empty());
}

TEST_F(Downloads, ParallelismLimitsFilesAtOnce) {
  // The first three meet before any is answered; the pause of each answer
  // after that gives a fourth the chance to show up beside them.
  server.gather(3);
  server.delay(std::chrono::milliseconds(60));
  std::vector<DownloadItem> items;
  for (int i = 0; i < 12; ++i) {
    server.serve("/p" + std::to_string(i), {"x"});
    items.push_back(
        {server.url("/p" + std::to_string(i)), in_game / ("p" + std::to_string(i)), std::nullopt});
  }
  // Set before the pool starts, which reads it through the pointer shared with options.
  pace->set(3);
  ASSERT_TRUE(download_items(items, http, {}, options));
  EXPECT_EQ(server.max_in_flight(), 3);

  // These items have no hash, so a file that exists counts as current. Left in place, they would
  // make the second pass fetch nothing.
  for (auto& item : items) fs::remove(item.dest.path());
  // A new server, because the highest count on the first one already stands at 3.
  FakeFileServer single;
  single.delay(std::chrono::milliseconds(20));
  for (int i = 0; i < 12; ++i) {
    single.serve("/p" + std::to_string(i), {"x"});
    items[i].url = single.url("/p" + std::to_string(i));
  }
  pace->set(0);  // counts as one at a time
  ASSERT_TRUE(download_items(items, http, {}, options));
  EXPECT_EQ(single.max_in_flight(), 1);
}

TEST_F(Downloads, FirstFailureEndsThePoolWithTheDestinationFilledIn) {
  server.serve("/good", {"good"});
  // The same wrong body answers each retry, so this item fails once its three attempts are spent.
  server.serve("/bad", {"tampered"});
  // Nothing is checked about good.jar: whether it is in place when the other item fails depends on
  // timing, and either outcome is allowed.
  const std::vector<DownloadItem> items = {
      {server.url("/good"), in_game / "mods/good.jar", crypto::sha1_hex("good")},
      {server.url("/bad"), in_game / "mods/bad.jar", kSha},
  };
  auto got = download_items(items, http, {}, options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "SHA1 klopt niet voor " + (game / "mods/bad.jar").string() +
                                    " (verwacht " + kSha + ", kreeg " +
                                    crypto::sha1_hex("tampered") + ")");
  EXPECT_FALSE(fs::exists(game / "mods/bad.jar"));
  // Polled, because a download that was still running may remove its temporary file after the pool
  // has returned.
  EXPECT_TRUE(testkit::eventually([&] { return leftovers(game).empty(); }));
}

TEST_F(Downloads, DownloadsStillRunningAreAbandonedAndLeaveNothing) {
  // A second server, so that holding its answers does not also hold the one that must fail.
  FakeFileServer slow;
  slow.hold();
  slow.serve("/slow.jar", {kBody});
  server.serve("/bad.jar", {"tampered"});
  const std::vector<DownloadItem> items = {
      {slow.url("/slow.jar"), in_game / "mods/slow.jar", kSha},
      {server.url("/bad.jar"), in_game / "mods/bad.jar", kSha},
  };
  // The slow answer is held until after the pool has given its result, so the
  // pool cannot have waited for it.
  auto got = download_items(items, http, {}, options);
  ASSERT_FALSE(got);
  EXPECT_TRUE(
      got.error().text().starts_with("SHA1 klopt niet voor " + (game / "mods/bad.jar").string()));
  slow.release();
  ASSERT_TRUE(testkit::eventually([&] { return slow.answered() == 1; }));
  // The abandoned download gets its bytes now and must still leave nothing:
  // its temporary file goes once it sees the stop (the server counts an
  // answer before sending it), and the destination never appears.
  ASSERT_TRUE(testkit::eventually([&] { return leftovers(game).empty(); }));
  EXPECT_TRUE(testkit::holds_throughout(
      [&] { return !fs::exists(game / "mods/slow.jar") && leftovers(game).empty(); },
      std::chrono::milliseconds(300)));
}

TEST_F(Downloads, AStopEndsThePoolAndLeavesNothing) {
  FakeFileServer slow;
  slow.hold();
  slow.serve("/slow.jar", {kBody});
  std::stop_source stop;
  auto pool = std::async(std::launch::async, [&] {
    return download_items({{slow.url("/slow.jar"), in_game / "mods/slow.jar", kSha}}, http, {},
                          options, {nullptr, stop.get_token()});
  });
  // Waits until the request has arrived, so that the stop meets a transfer in progress and not a
  // pool that has yet to begin.
  ASSERT_TRUE(testkit::eventually([&] { return slow.requests() == 1; }));
  stop.request_stop();
  auto got = pool.get();  // returns while the answer is still held
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "gestopt");
  slow.release();
  ASSERT_TRUE(testkit::eventually([&] { return leftovers(game).empty(); }));
  EXPECT_FALSE(fs::exists(game / "mods/slow.jar"));

  // A stop requested beforehand must end the pool before it sends anything: the count below still
  // shows the one request of the first part.
  std::stop_source before;
  before.request_stop();
  EXPECT_EQ(download_items({{slow.url("/slow.jar"), in_game / "mods/slow.jar", kSha}}, http, {},
                           options, {nullptr, before.get_token()})
                .error()
                .text(),
            "gestopt");
  EXPECT_EQ(slow.requests(), 1u);
}

// A download brings at most the size its document states, else the pass's
// cap: an endless or oversized body is cut off, nothing of it stays, and the
// sender is not read to its end.
TEST_F(Downloads, BodiesPastTheirCapAreRefusedAndLeaveNothing) {
  // Two cases read from it, with caps of 1000 and 65,536 bytes. The bound of 64 MiB at the end
  // leaves ample room for bytes already sent into network buffers when the transfer is cut off.
  test_support::EndlessFileServer endless_server;
  const std::string endless = endless_server.url("/endless.jar");
  server.serve("/a.jar", {kBody});
  // Lowered from the default 1 GiB so that the case without a stated size reaches its cap quickly.
  options.unstated_size_cap = 64 * 1024;

  struct Case {
    std::string name;
    DownloadItem item;
    std::uint64_t cap;  // 0: accepted
  };
  // kBody has 15 bytes. A stated size of 14 refuses it although the hash is right, while a stated
  // 15 accepts it, so the limit itself is still allowed. The endless items have no hash, which
  // leaves the cap alone to end them.
  const std::vector<Case> cases = {
      {"stated size exceeded",
       {server.url("/a.jar"), in_game / "a.jar", kSha, kBody.size() - 1},
       kBody.size() - 1},
      {"endless with a stated size", {endless, in_game / "b.jar", std::nullopt, 1000}, 1000},
      {"endless without a stated size", {endless, in_game / "c.jar", std::nullopt}, 64 * 1024},
      {"exactly the stated size", {server.url("/a.jar"), in_game / "d.jar", kSha, kBody.size()}, 0},
      {"unstated and small", {server.url("/a.jar"), in_game / "e.jar", std::nullopt}, 0},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failure message, since the checks below are shared by all cases.
    SCOPED_TRACE(c.name);
    auto got = download_items({c.item}, http, {}, options);
    if (c.cap == 0) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(read_text(c.item.dest.path()), kBody);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "Download geweigerd: " + c.item.dest.path().string() +
                                      " is groter dan " + std::to_string(c.cap) + " bytes");
    EXPECT_FALSE(fs::exists(c.item.dest.path()));
    EXPECT_TRUE(leftovers(game).empty());
  }
  // The endless bodies were dropped near their caps, far from their end.
  EXPECT_LT(endless_server.served(), std::uint64_t{64} << 20);
}

TEST_F(Downloads, DestinationThatIsAFolderFailsWithTheSystemText) {
  // A file cannot be renamed over a folder, and Linux reports that as error 21. The inner folder
  // makes the destination non-empty as well.
  fs::create_directories(game / "mods/a.jar/inside");
  server.serve("/a.jar", {kBody});
  auto got =
      download_items({{server.url("/a.jar"), in_game / "mods/a.jar", kSha}}, http, {}, options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "is een map (os error 21)");
  EXPECT_TRUE(leftovers(game).empty());
}

TEST_F(Downloads, UnreachableSourceFailsWithTheFetchText) {
  // Taken while the server still runs; after the stop nothing listens at this address.
  const std::string url = server.url("/a.jar");
  server.stop();
  auto got = download_items({{url, in_game / "a.jar", kSha}}, http, {}, options);
  ASSERT_FALSE(got);
  // Only the start is compared, because the rest of the text comes from the failed connection and
  // may differ between systems.
  EXPECT_TRUE(got.error().text().starts_with(url + ": ")) << got.error();
  EXPECT_TRUE(leftovers(game).empty());
}

}  // namespace
}  // namespace install
