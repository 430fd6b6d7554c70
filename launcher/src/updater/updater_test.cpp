/*
 * Runs the update commands against a local HTTP server that serves a feed and a package signed
 * with freshly made minisign keys. A test shapes the feed and the replies through the fixture's
 * fields, lets update_check_with fill the Pending slot, and then lets update_install_with empty
 * it. Results are read from the answers, the progress events, the launcher's log, the temporary
 * folder and a file that the package writes when it runs. The commands are also called by name
 * through the command table, to pin the texts and failure kinds the page receives.
 */
#include "launcher/src/updater/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/crypto/crypto.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/updater/commands.h"
#include "launcher/src/updater/test_log.h"
#include "launcher/src/updater/test_signing.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using Json = nlohmann::ordered_json;

// Records events and, at each one, whether anything under the temporary
// folder is already executable (nothing may be before the signature holds).
class WatchingApp : public testkit::FakeAppHandle {
 public:
  explicit WatchingApp(fs::path tmp) : tmp_(std::move(tmp)) {}
  bool emit(std::string_view event, const Json& payload) override {
    std::error_code ec;
    // The error_code forms are used so that a missing folder, or an entry that vanishes during the
    // walk, ends the walk instead of throwing out of emit().
    for (fs::recursive_directory_iterator it(tmp_, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      // Folders are left out because they carry execute bits for ordinary access; lstat looks at a
      // link itself and not at its target. One execute bit, whether for owner, group or others, is
      // enough to count.
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          (st.st_mode & 0111) != 0) {
        ++executable_seen;
      }
    }
    return FakeAppHandle::emit(event, payload);
  }
  // Returns the payloads in the order they were sent. It also fails the test when another kind of
  // event turns up, or one addressed to a single window rather than to all of them.
  std::vector<Json> progress() {
    std::vector<Json> out;
    for (const auto& e : events()) {
      EXPECT_EQ(e.name, "update-progress");
      EXPECT_EQ(e.window, "");
      out.push_back(e.payload);
    }
    return out;
  }
  std::atomic<int> executable_seen{0};

 private:
  fs::path tmp_;
};

std::vector<std::string> log_texts() { return test_support::launcher_log_texts(); }

// The fixture starts from an offer that installs without trouble: a newer version, a good
// signature and a reply with a known length. Tests then change one or two fields. The routes read
// these fields when a request comes in, so a change counts from the next request on and the server
// need not be restarted.
class UpdaterFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(env.tmp_dir());
    keys = test_support::make_key_pair(env.root() / "keys");
    config.public_key =
        crypto::base64_encode(keys.public_text());  // the form the build setting takes
    config.target = "linux-x86_64";
    package_file = env.root() / "package";
    // The package is a shell script that writes its arguments, one per line, to a .part file and
    // then renames it. The record file therefore appears complete or not at all, and its existence
    // is enough to wait for.
    testkit::write_text(package_file, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() +
                                          ".part' && mv '" + record.string() + ".part' '" +
                                          record.string() + "'\n");
    package = testkit::read_text(package_file);
    // Signs the file on disk, so the package has to be written before this.
    signature = release_signature("0.3.40-beta.1");

    server.server().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.status = feed_status;
      res.set_content(feed_body, "application/json");
    });
    server.server().Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      res.status = package_status;
      // A refused download is answered with the bare status and no body.
      if (package_status != 200) return;
      // A replacement body changes what is sent but not the signature in the feed, which is how a
      // test gets a package that does not match.
      std::string body = served_package ? *served_package : package;
      if (!chunked) {
        res.set_content(body, "application/octet-stream");
        return;
      }
      // Sent in pieces without a Content-Length. The provider still runs after this handler has
      // returned, so it holds its own copies of the body, the piece size and the pause.
      res.set_chunked_content_provider(
          "application/octet-stream",
          [body, piece = chunk, pause = drip](size_t offset, httplib::DataSink& sink) {
            if (offset < body.size()) {
              if (pause.count() > 0) std::this_thread::sleep_for(pause);
              // The last piece may be shorter: a body of 25 bytes in pieces of 10 goes out as 10,
              // 10 and 5.
              sink.write(body.data() + offset, std::min<size_t>(piece, body.size() - offset));
            } else {
              sink.done();
            }
            return true;
          });
    });
    // The routes are in place before the server starts, and the offer comes after it because the
    // package address contains the server's port.
    server.start();
    offer("0.3.40-beta.1", server.base_url() + "/pkg", signature);
  }

  // The package signed as a release, the way the release is made:
  // minisign -S -t "version:<version> target:<target>".
  std::string release_signature(const std::string& version,
                                const std::string& target = "linux-x86_64") {
    // sign_file writes its result beside the package under one fixed name and returns the text, so
    // the text is what callers keep when they need several signatures.
    return test_support::sign_file(keys, package_file, "version:" + version + " target:" + target);
  }

  // Rewrites the whole feed text. Without `notes` the key is left out, not set to null, and the
  // signature goes in as Base64, one of the two forms the feed may use.
  void offer(const std::string& version, const std::string& url, const std::string& sig,
             const char* notes = nullptr) {
    Json feed = Json::object();
    feed["version"] = version;
    if (notes) feed["notes"] = notes;
    feed["pub_date"] = "2026-12-01T12:00:00Z";
    // An entry for another system, with an address and a signature that would not work, so that
    // picking the wrong platform shows up as a failure.
    feed["platforms"]["windows-x86_64"] = {{"url", "https://example.invalid/setup.exe"},
                                           {"signature", "x"}};
    feed["platforms"]["linux-x86_64"] = {{"url", url}, {"signature", crypto::base64_encode(sig)}};
    feed_body = feed.dump();
  }

  std::string feed_url() const { return server.base_url() + "/latest.json"; }

  // Files and folders left in the temporary folder.
  std::vector<std::string> temp_entries() const {
    // Lists the top level alone: a work folder counts as one entry, whatever it holds.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(env.tmp_dir()))
      out.push_back(e.path().filename().string());
    return out;
  }

  // The package is started detached and may still be running when the install call returns, so its
  // record is polled for.
  bool wait_for_record() const {
    return testkit::eventually([&] { return fs::exists(record); });
  }

  // Has to stay above `record`, whose initialiser asks it for the root folder.
  testkit::TempEnv env;
  test_support::MinisignKeyPair keys;
  UpdaterConfig config;
  fs::path record = env.root() / "started.txt";
  fs::path package_file;
  std::string package, signature;
  testkit::FakeHttpServer server;
  std::string feed_body;
  int feed_status = 200;
  int package_status = 200;
  bool chunked = false;
  std::size_t chunk = 10;             // bytes per piece of a chunked reply
  std::chrono::milliseconds drip{0};  // pause before each piece of a chunked reply
  std::optional<std::string> served_package;
  Pending pending;
};

TEST_F(UpdaterFlow, CheckOffersOnlyNewerVersionsAndGuardsTheSlot) {
  auto answer = update_check_with(feed_url(), pending, config);
  ASSERT_TRUE(answer) << answer.error();
  // The feed gave no notes, yet the page gets a text and not null, so it need not handle a missing
  // field.
  EXPECT_EQ(json::encode(*answer, UpdateCheck::codec()).dump(),
            R"({"version":"0.3.40-beta.1","currentVersion":"0.3.39","notes":""})");
  ASSERT_TRUE(pending.peek());
  EXPECT_EQ(pending.peek()->download_url, server.base_url() + "/pkg");

  // Blank address: null, the earlier offer stays.
  EXPECT_EQ(update_check_with(" \t ", pending, config)->offer, std::nullopt);
  // A blank address returns before the slot is touched, unlike an answer from the feed that offers
  // nothing newer, which empties it further down.
  EXPECT_TRUE(pending.peek());

  struct Refusal {
    std::string url;
    std::string error;
  };
  // The first address has no scheme and fails in parsing. The others parse but are refused by the
  // rule for secure addresses: ftp is refused even for localhost, and plain http is refused for a
  // loopback address other than the usual one as well as for the local network.
  const Refusal refusals[] = {
      {"example.org/latest.json", "ongeldige update-url: relative URL without a base"},
      {"ftp://localhost/latest.json", "update-url moet https zijn (http alleen voor localhost)"},
      {"http://127.0.0.2/latest.json", "update-url moet https zijn (http alleen voor localhost)"},
      {"http://192.168.1.20/latest.json",
       "update-url moet https zijn (http alleen voor localhost)"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(update_check_with(r.url, pending, config).error().text(), r.error) << r.url;
    EXPECT_TRUE(pending.peek()) << r.url;
  }

  // Offered download address on another host over http: refused, slot kept.
  offer("0.4.0", "http://203.0.113.5/pkg", signature, "Nieuw");
  EXPECT_EQ(update_check_with(feed_url(), pending, config).error().text(),
            "download-url van de update moet https zijn (http alleen voor localhost)");
  // The refusal comes after the version check but before put(), so the earlier offer is the one
  // still waiting.
  EXPECT_EQ(pending.peek()->version, "0.3.40-beta.1");

  // With notes, over "localhost": replaces the offer.
  offer("v0.4.0", server.base_url() + "/pkg", signature, "Nieuw");
  // Two more things are covered here: the blanks around the address are trimmed, and the "v" in
  // front of the version is dropped in both the answer and the slot.
  auto newer = update_check_with(
      "  http://localhost:" + std::to_string(server.port()) + "/latest.json ", pending, config);
  ASSERT_TRUE(newer) << newer.error();
  EXPECT_EQ(json::encode(*newer, UpdateCheck::codec()).dump(),
            R"({"version":"0.4.0","currentVersion":"0.3.39","notes":"Nieuw"})");
  EXPECT_EQ(pending.peek()->version, "0.4.0");

  // Not newer (build suffix only): null and the slot is emptied.
  offer("0.3.39+2", server.base_url() + "/pkg", signature);
  // In semantic versioning a build suffix does not count in the order, so 0.3.39+2 ranks equal to
  // the running 0.3.39 and is not newer.
  EXPECT_EQ(update_check_with(feed_url(), pending, config)->offer, std::nullopt);
  EXPECT_FALSE(pending.peek());
}

TEST_F(UpdaterFlow, CheckFailuresAnswerTheBareTextAndLogThePrefixedOne) {
  using namespace std::string_literals;
  // Stands for an earlier offer. The failures below must leave it in place, which is checked after
  // them.
  pending.put(UpdateRecord{.version = "9.9.9"});
  feed_status = 500;
  EXPECT_EQ(update_check_with(feed_url(), pending, config).error().text(),
            "update-feed antwoordde met status 500 Internal Server Error");
  feed_status = 200;
  feed_body = R"({"version": "1.2", "platforms": {}})";
  EXPECT_EQ(update_check_with(feed_url(), pending, config).error().text(),
            "update-feed heeft een ongeldige versie: 1.2");
  // A version that would forge lines of the log stays on its own line there.
  feed_body =
      R"({"version": "1.2\n[1797500000] upload: geen tokens\r\u0000\u2028", "platforms": {}})";
  // The answer keeps the raw characters; escaping is done for the log alone, as the list below
  // shows. The `s` suffix is needed because the text contains a null character, at which a plain C
  // string would end.
  EXPECT_EQ(update_check_with(feed_url(), pending, config).error().text(),
            "update-feed heeft een ongeldige versie: 1.2\n[1797500000] upload: geen "
            "tokens\r\0\u2028"s);
  feed_body = R"({"version": "1.2.0", "platforms": {}})";
  EXPECT_EQ(update_check_with(feed_url(), pending, config).error().text(),
            "update-feed heeft geen pakket voor linux-x86_64");
  // The text breaks off after 20 characters, the comma being the last, and that is the column the
  // error names.
  feed_body = "{\"version\": \"1.2.0\",";
  EXPECT_EQ(update_check_with(feed_url(), pending, config).error().text(),
            "update-feed onleesbaar: EOF while parsing a value at line 1 column 20");
  // One line for each failed check, in order. The line break, the carriage return, the null
  // character and the line separator appear as visible escapes, so the forged entry stays inside
  // its own line.
  EXPECT_EQ(
      log_texts(),
      (std::vector<std::string>{
          "update zoeken mislukt: update-feed antwoordde met status 500 Internal Server Error",
          "update zoeken mislukt: update-feed heeft een ongeldige versie: 1.2",
          "update zoeken mislukt: update-feed heeft een ongeldige versie: 1.2\\n[1797500000] "
          "upload: geen tokens\\r\\x00\\u2028",
          "update zoeken mislukt: update-feed heeft geen pakket voor linux-x86_64",
          "update zoeken mislukt: update-feed onleesbaar: EOF while parsing a value at line "
          "1 column 20",
      }));
  EXPECT_EQ(pending.peek()->version, "9.9.9");

  // A feed that cannot be reached: the HTTP client's own text.
  testkit::FakeHttpServer closed;
  // Started and stopped again to get an address with a real port on which nothing listens any
  // more.
  closed.start();
  const std::string gone = closed.base_url() + "/latest.json";
  closed.stop();
  auto unreachable = update_check_with(gone, pending, config);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().text(), "geen verbinding met 127.0.0.1");
  EXPECT_EQ(log_texts().back(), "update zoeken mislukt: " + unreachable.error().text());

  // Without an update-signing key nothing is asked and nothing is logged.
  UpdaterConfig keyless = config;
  keyless.public_key = "";
  EXPECT_EQ(update_check_with(feed_url(), pending, keyless).error().text(), kNoKeyError);
  // Five failures above and the unreachable feed make six lines. The refusal for the key comes
  // from Updater::build, before the feed is asked, and returns without logging.
  EXPECT_EQ(log_texts().size(), 6u);
  EXPECT_EQ(pending.peek()->version, "9.9.9");
}

// The feed may lead nowhere but https (or plain http to this machine), and
// is read only up to its limit.
TEST_F(UpdaterFlow, CheckRefusesInsecureRedirectsAndEndlessFeeds) {
  // The same server, reached through the IPv4-mapped IPv6 form of the loopback address. The
  // redirect would deliver a good feed if it were followed, so a refusal can only come from the
  // rule for addresses.
  const std::string insecure = "http://[::ffff:127.0.0.1]:" + std::to_string(server.port());
  server.server().Get("/away.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(insecure + "/latest.json", 302);
  });
  server.server().Get("/endless.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/json", [](size_t offset, httplib::DataSink& sink) {
          // Past what any limit allows, slowly, so that a reader without a
          // limit runs into its time limit rather than out of memory.
          if (offset > (std::size_t{8} << 20))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // The first piece opens a JSON text that is never closed; after it come pieces of 65,536
          // letters. The pauses begin once 8 MiB have been sent, well past the 1 MiB limit for the
          // feed.
          const std::string piece = offset == 0 ? "{\"notes\": \"" : std::string(1 << 16, 'x');
          return sink.write(piece.data(), piece.size());
        });
  });
  server.server().Get("/large.json", [this](const httplib::Request&, httplib::Response& res) {
    // Leading blanks are allowed in JSON, so this is a valid feed whose size alone is wrong. Here
    // the length is announced in the header, while the endless feed has none, so both ways of
    // meeting the limit are covered.
    res.set_content(std::string(config.max_feed_bytes + 1, ' ') + feed_body, "application/json");
  });
  // Bounded in time as well, should the size limit not hold.
  config.check_timeout = std::chrono::seconds(5);
  pending.put(UpdateRecord{.version = "9.9.9"});

  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"/away.json",
       "update-feed stuurt door naar een adres dat niet https is (http alleen voor localhost)"},
      {"/endless.json", "update-feed te groot (meer dan 1 MiB)"},
      {"/large.json", "update-feed te groot (meer dan 1 MiB)"},
  };
  for (const auto& c : cases) {
    auto answer = update_check_with(server.base_url() + c.path, pending, config);
    // An accepted feed has no error to read, so the case is reported and the remaining checks on
    // its error are skipped.
    if (answer) {
      ADD_FAILURE() << c.path << " was read";
      continue;
    }
    EXPECT_EQ(answer.error().text(), c.error);
    EXPECT_EQ(log_texts().back(), "update zoeken mislukt: " + c.error);
    EXPECT_EQ(pending.peek()->version, "9.9.9") << c.path;
  }
  // The feed is read into memory, so a refused one leaves no files behind.
  EXPECT_TRUE(temp_entries().empty());
  // A feed just within the limit is read.
  feed_body.resize(config.max_feed_bytes, ' ');
  // Padded to exactly 1,048,576 bytes, which is the limit itself: the limit is inclusive, and one
  // byte more would be refused.
  EXPECT_TRUE(update_check_with(feed_url(), pending, config));
}

TEST_F(UpdaterFlow, InstallRunsTheVerifiedPackageAndEndsTheLauncher) {
  auto app = std::make_shared<WatchingApp>(env.tmp_dir());
  ASSERT_TRUE(update_check_with(feed_url(), pending, config));
  int ended = 0;
  // Counts instead of ending the process, which would take the test down with it. The call
  // therefore returns and gives its null answer.
  auto answer = update_install_with(app, pending, config, [&] { ++ended; });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(pending.peek());

  ASSERT_TRUE(wait_for_record()) << "the package was not started";
  // The switches from installer_args arrive as separate arguments in their order, one per line.
  EXPECT_EQ(testkit::read_text(record), "/P\n/R\n");
  // The closing event is sent after the body has arrived and before the signature is judged, so
  // zero here means that the file was still not executable at that moment.
  EXPECT_EQ(app->executable_seen.load(), 0);

  auto events = app->progress();
  // At least one report of bytes and the closing event. How many reports come before depends on
  // how the body arrives, so the last two are the ones compared.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().dump(), R"({"downloaded":0,"total":null,"done":true})");
  EXPECT_EQ(
      events[events.size() - 2].dump(),
      Json({{"downloaded", package.size()}, {"total", package.size()}, {"done", false}}).dump());
  // The package lies, executable by us alone, in our own work folder.
  auto entries = temp_entries();
  // The folder stays after a successful start, since the installer runs from it. It is named after
  // the running version, 0.3.39, while the package inside carries the offered one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with("TavenMoor Launcher-0.3.39-updater-")) << entries[0];
  auto installer = env.tmp_dir() / entries[0] / "TavenMoor Launcher-0.3.40-beta.1-installer";
  struct stat st {};
  ASSERT_EQ(::stat(installer.c_str(), &st), 0);
  // The mask keeps the nine permission bits: read, write and execute for the owner, nothing for
  // group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(log_texts(),
            (std::vector<std::string>{"update 0.3.40-beta.1 downloaden en installeren"}));
}

// Takes one good offer per case, spoils one thing about it and expects the same outcome each time:
// the exact error, no end of the process, no work folder left and nothing executable. The progress
// events show how far the download came before the refusal.
TEST_F(UpdaterFlow, InstallRefusesAnythingThatDoesNotVerify) {
  auto other_keys = test_support::make_key_pair(env.root() / "other");
  const std::string signed_040 = release_signature("0.4.0");
  std::string edited = signed_040;
  // "version:0.4.0" is 13 characters long and its replacement has the same length, so nothing but
  // the digit in the signed comment changes.
  edited.replace(edited.find("version:0.4.0"), 13, "version:0.4.1");
  const std::string insecure = "http://[::ffff:127.0.0.1]:" + std::to_string(server.port());
  server.server().Get("/pkg-away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(insecure + "/pkg", 302);
  });
  const std::string no_form =
      "de update is niet ondertekend als release (vertrouwd commentaar \"version:<versie> "
      "target:<doel>\" ontbreekt)";
  // Lowered from 256 MiB so that a body one byte over the limit stays small enough to serve here.
  config.max_package_bytes = std::uint64_t{1} << 20;
  const std::string oversized(config.max_package_bytes + 1, '#');

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    // Which progress events the page saw: none, some (the download broke
    // off, no closing event), or all with the closing event.
    enum class Seen { none, some, all } seen;
  };
  // The signature's form, its key and the release it names are judged before the download, so
  // those cases show no events. A changed package is noticed when the whole body has been hashed,
  // after the closing event. A body that is too large is refused before the first report if its
  // length is announced, and partway through if it is streamed.
  const Case cases[] = {
      {"tampered package", [&] { served_package = package + "rm -rf \"$HOME\"\n"; },
       "handtekening van de update klopt niet: het pakket is gewijzigd of beschadigd",
       Case::Seen::all},
      {"other key",
       [&] {
         offer("0.4.0", server.base_url() + "/pkg",
               test_support::sign_file(other_keys, package_file,
                                       "version:0.4.0 target:linux-x86_64"));
       },
       "de update is ondertekend met een andere sleutel dan deze launcher vertrouwt",
       Case::Seen::none},
      {"edited trusted comment", [&] { offer("0.4.1", server.base_url() + "/pkg", edited); },
       "vertrouwd commentaar van de update klopt niet", Case::Seen::none},
      // A genuinely signed older release offered as a newer one.
      {"older release",
       [&] { offer("99.0.0", server.base_url() + "/pkg", release_signature("0.3.38")); },
       "de update is ondertekend als versie 0.3.38, niet als de aangeboden versie 99.0.0",
       Case::Seen::none},
      {"other target",
       [&] {
         offer("0.4.0", server.base_url() + "/pkg", release_signature("0.4.0", "linux-aarch64"));
       },
       "de update is ondertekend voor linux-aarch64, niet voor linux-x86_64", Case::Seen::none},
      {"no release form",
       [&] {
         offer("0.4.0", server.base_url() + "/pkg",
               test_support::sign_file(keys, package_file, "timestamp:1765700000\tfile:package"));
       },
       no_form, Case::Seen::none},
      {"legacy signature",
       [&] {
         offer("0.4.0", server.base_url() + "/pkg",
               test_support::sign_file(keys, package_file, "version:0.4.0 target:linux-x86_64",
                                       true));
       },
       "ongeldige handtekening van de update: oude vorm (minisign -l) wordt niet aanvaard, "
       "onderteken zonder -l",
       Case::Seen::none},
      {"redirect to plain http",
       [&] { offer("0.4.0", server.base_url() + "/pkg-away", signed_040); },
       "download van de update stuurt door naar een adres dat niet https is (http alleen voor "
       "localhost)",
       Case::Seen::none},
      {"package over the limit", [&] { served_package = oversized; },
       "update-pakket te groot (meer dan 1 MiB)", Case::Seen::none},
      {"package over the limit, streamed",
       [&] {
         served_package = oversized;
         chunked = true;
         // Pieces of 65,536 bytes: sixteen of them fill the limit of 1 MiB exactly, and the single
         // byte left for the seventeenth goes over it.
         chunk = 1 << 16;
       },
       "update-pakket te groot (meer dan 1 MiB)", Case::Seen::some},
      {"refused download", [&] { package_status = 404; },
       "Download request failed with status: 404 Not Found", Case::Seen::none},
      // Above the minimum rate (scaled down here), far too slow for its size.
      {"package dripping in",
       [&] {
         served_package = std::string(100'000, '#');
         chunked = true;
         chunk = 15;
         // Fifteen bytes every 100 ms is at most 150 bytes a second, above the 100 of min_rate but
         // below the 1000 of shared_rate. At that pace the 100,000 bytes would take about 11
         // minutes.
         drip = std::chrono::milliseconds(100);
         // The loop puts back the fields of the reply but not the configuration, so a case added
         // after this one would run with these rates too.
         config.min_rate = {100, std::chrono::seconds(1)};
         config.shared_rate = {1000, std::chrono::seconds(1)};
       },
       "verbinding met 127.0.0.1 te traag", Case::Seen::some},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to a good offer before the case is arranged, so that nothing carries over from the
    // reply fields of the case before.
    served_package.reset();
    package_status = 200;
    chunked = false;
    chunk = 10;
    drip = {};
    offer("0.4.0", server.base_url() + "/pkg", signed_040);
    c.arrange();
    // The check has to succeed in every case, because the feed itself is in order. It also refills
    // the slot that the previous install emptied.
    ASSERT_TRUE(update_check_with(feed_url(), pending, config));
    auto app = std::make_shared<WatchingApp>(env.tmp_dir());
    int ended = 0;
    auto answer = update_install_with(app, pending, config, [&] { ++ended; });
    if (answer) {
      ADD_FAILURE() << "installed";
      // A package installed by mistake leaves its work folder, which would make the next cases
      // fail as well.
      for (const auto& entry : temp_entries()) fs::remove_all(env.tmp_dir() / entry);
      continue;
    }
    EXPECT_EQ(answer.error().text(), c.error);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(log_texts().back(), "update installeren mislukt (huidige versie blijft): " + c.error);
    EXPECT_TRUE(temp_entries().empty()) << "work folder left behind";
    EXPECT_EQ(app->executable_seen.load(), 0);
    auto events = app->progress();
    if (c.seen == Case::Seen::all) {
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back().dump(), R"({"downloaded":0,"total":null,"done":true})");
    } else if (c.seen == Case::Seen::some) {
      ASSERT_FALSE(events.empty());
      // Bytes were reported, but a download that broke off must not send the closing event.
      for (const auto& e : events) EXPECT_FALSE(e["done"].get<bool>()) << e.dump();
    } else {
      EXPECT_TRUE(events.empty());
    }
    // The offer is gone until the next check.
    EXPECT_EQ(update_install_with(app, pending, config, [&] { ++ended; }).error().text(),
              "geen update gevonden");
  }
  // A signed release that is not newer than what runs (an offer that did not
  // come through the check).
  auto app = std::make_shared<WatchingApp>(env.tmp_dir());
  // Put straight into the slot, past the version check of update_check_with. The signed version
  // and the offered one agree, so the comparison with the running version is the one left to
  // refuse it.
  pending.put(UpdateRecord{.version = "0.3.39",
                           .current_version = "0.3.39",
                           .download_url = server.base_url() + "/pkg",
                           .signature = release_signature("0.3.39")});
  EXPECT_EQ(update_install_with(app, pending, config, [] { FAIL() << "ended"; }).error().text(),
            "de ondertekende versie 0.3.39 is niet nieuwer dan 0.3.39");
  EXPECT_TRUE(temp_entries().empty());
  EXPECT_TRUE(app->progress().empty());
  // A package started in the background would show up within moments.
  EXPECT_TRUE(testkit::holds_throughout([&] { return !fs::exists(record); },
                                        std::chrono::milliseconds(100)))
      << "an unverified package ran";
}

TEST_F(UpdaterFlow, DownloadWithoutContentLengthReportsNoTotal) {
  // A chunked reply has no Content-Length, so the total is reported as 0 inside and reaches the
  // page as null.
  chunked = true;
  auto app = std::make_shared<WatchingApp>(env.tmp_dir());
  ASSERT_TRUE(update_check_with(feed_url(), pending, config));
  ASSERT_TRUE(update_install_with(app, pending, config, [] {}));
  auto events = app->progress();
  ASSERT_GE(events.size(), 3u);
  std::uint64_t expected = 0;
  // Leaves out the last event, which is the closing one. Before it the count of bytes must grow
  // with each report and, starting above zero, end at the size of the package.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_TRUE(events[i]["total"].is_null()) << events[i].dump();
    EXPECT_FALSE(events[i]["done"].get<bool>());
    EXPECT_GT(events[i]["downloaded"].get<std::uint64_t>(), expected);
    expected = events[i]["downloaded"].get<std::uint64_t>();
  }
  EXPECT_EQ(expected, package.size());
  EXPECT_EQ(events.back().dump(), R"({"downloaded":0,"total":null,"done":true})");
  // Also lets the detached script finish its work before the temporary folder goes away.
  EXPECT_TRUE(wait_for_record());
}

TEST(UpdaterCommands, AppVersionAndEmptySlot) {
  testkit::TempEnv env;
  // The address comes back with its blanks, as it was loaded; trimming is left to the check.
  EXPECT_EQ(
      json::encode(app_version("  https://x.example/latest.json "), AppVersionInfo::table()).dump(),
      R"({"version":"0.3.39","updateUrl":"  https://x.example/latest.json "})");
  Pending pending;
  auto app = std::make_shared<testkit::FakeAppHandle>();
  // The real command can be called here because the empty slot answers before a download starts or
  // the process is ended.
  EXPECT_EQ(update_install(app, pending).error().text(), "geen update gevonden");
  EXPECT_TRUE(app->events().empty());
}

// The commands as the page calls them: the exact answers, and the kinds of
// their failures.
TEST(UpdaterCommands, AnswersAsThePageReadsThem) {
  testkit::TempEnv env;
  config::LoadedConfig loaded{config::default_launcher_config(), env.root()};
  loaded.values.update_url = "";
  auto app = std::make_shared<testkit::FakeAppHandle>();
  const auto clock = std::make_shared<testkit::FakeClock>();
  command::register_shared(
      app, std::make_shared<command::Shared>(loaded, *http::Client::create({}), clock,
                                             auth::test_support::MemoryStore()));
  // Registered with nothing in it, so update_install finds no offer to take.
  app->manage(std::make_shared<Pending>());
  const auto table = command::test_support::made_table({commands()}, clock);
  // Calls go by name through the table, so the compared texts are the encoded answers and not the
  // C++ values.
  auto answer = [&](std::string name) {
    return command::test_support::call_command(table, app, name);
  };
  EXPECT_EQ(answer("app_version").text, R"({"version":"0.3.39","updateUrl":""})");
  EXPECT_EQ(answer("update_check").text, "null");
  const auto none = answer("update_install");
  EXPECT_EQ(none.text, "geen update gevonden");
  // The page gets a kind beside the text, so it can tell a missing offer from a failed download
  // without comparing Dutch words.
  EXPECT_EQ(none.kind, base::ErrorKind::not_found);
}

}  // namespace
}  // namespace updater
