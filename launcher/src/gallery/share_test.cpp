/*
 * Runs shares against an HTTP server on loopback and checks the settings helpers with tables of
 * values. A fixture test writes the properties file and a gallery file, calls share, and then
 * compares the answer with the requests the server kept in `received`. Handlers run on the
 * server's threads, so they take `mutex` before adding a request. The checks look at both sides,
 * because a refusal must also leave `received` as it was.
 */
#include "launcher/src/gallery/share.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "launcher/src/gallery/hostile_test_support.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::write_text;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// the comparison fails instead of the helper.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses the launcher's own options except the proxy: one set in the environment could catch the
// requests meant for loopback.
http::Client test_client() {
  auto options = http::launcher_client_options();
  options.proxy_from_environment = false;
  return *http::Client::create(options);
}

// The test's webhook lives on loopback; the real check admits only Discord.
bool loopback_webhook(std::string_view text) { return text.starts_with("http://127.0.0.1:"); }

// Members are initialised in the order they stand here, so `env` must stay above `game`, which is
// built from its root.
struct Share : ::testing::Test {
  testkit::TempEnv env;
  fs::path game = env.root() / "spel";
  testkit::FakeHttpServer discord;
  std::mutex mutex;
  std::vector<httplib::Request> received;
  int status = 204;
  http::Client client = test_client();

  void SetUp() override {
    // Redirects to the route that records requests, so a client that followed it would show up as
    // an extra entry in `received`. A 307 asks for the same method and body again, which would
    // carry the file along.
    discord.server().Post("/api/webhooks/verhuisd",
                          [](const httplib::Request&, httplib::Response& res) {
                            res.status = 307;
                            res.set_header("Location", "/api/webhooks/1/geheim");
                          });
    // The digit after the last slash keeps this pattern from matching "verhuisd".
    discord.server().Post(R"(/api/webhooks/\d.*)",
                          [this](const httplib::Request& req, httplib::Response& res) {
                            std::lock_guard lock(mutex);
                            received.push_back(req);
                            res.status = status;
                          });
    discord.start();
  }
  // Takes the full text of the file, which is why tests repeat the webhook line when they change
  // another setting.
  void properties(const std::string& text) {
    write_text(game / "config/tavenmoor-general.properties", text);
  }
  std::string hook() const { return discord.base_url() + "/api/webhooks/1/geheim"; }
  // Runs the real command with two parts replaced: the address check, so loopback is admitted, and
  // the boundary, so the body is the same on each run.
  base::Result<std::string> share(const fs::path& file, std::string_view name = "Anna") {
    gallery::ShareOptions options;
    options.webhook_allowed = loopback_webhook;
    options.boundary = [] { return std::string("B0UNDARY"); };
    return gallery::gallery_share(
        gallery::gallery_folders(gamedir::test_support::checked_game_dir(game)), file.string(),
        client, name, options);
  }
};

TEST_F(Share, BodyIsByteForByteTheGoldenOne) {
  properties("share.discord-webhook=" + hook() +
             "\nshare.message={name} deelt \"iets\" vanuit ZELK {server}\n");
  auto file = game / "screenshots" / "mooi \"shot\".png";
  // The length is needed because a plain literal would stop at the zero byte: 4 for \x89PNG, 2 for
  // the line end, 1 for the zero and 5 for "bytes" make 12.
  write_text(file, std::string("\x89PNG\r\n\0bytes", 12));
  auto r = share(file);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Gedeeld op Discord");
  // Must be an ASSERT, as received[0] is read further down.
  ASSERT_EQ(received.size(), 1u);
  // The body as built, byte for byte, and as the receiving side reads it.
  EXPECT_EQ(
      gallery::multipart_body("B0UNDARY", "mooi \"shot\".png", "Anna deelt \"iets\" vanuit ZELK ",
                              std::string("\x89PNG\r\n\0bytes", 12)),
      read_bytes(fs::read_symlink("/proc/self/exe").parent_path() / TM_GALLERY_TESTDATA /
                 "share-body.golden"));
  const auto& req = received[0];
  ASSERT_TRUE(req.has_file("payload_json"));
  // {server} becomes nothing but the space before it stays, so the message ends in a space.
  EXPECT_EQ(req.get_file_value("payload_json").content,
            R"({"content":"Anna deelt \"iets\" vanuit ZELK "})");
  ASSERT_TRUE(req.has_file("files[0]"));
  // The file name loses its quotes, while the message keeps them because JSON can escape them.
  EXPECT_EQ(req.get_file_value("files[0]").filename, "mooi shot.png");
  EXPECT_EQ(req.get_file_value("files[0]").content, std::string("\x89PNG\r\n\0bytes", 12));
  EXPECT_EQ(received[0].get_header_value("Content-Type"), "multipart/form-data; boundary=B0UNDARY");
  EXPECT_EQ(received[0].path, "/api/webhooks/1/geheim");
}

TEST_F(Share, RefusalsAndDiscordsAnswer) {
  auto file = game / "screenshots" / "a.png";
  write_text(file, "abc");
  write_text(env.root() / "b.png", "abc");

  // There is no properties file yet, so the webhook is absent rather than refused.
  auto no_hook = share(file);
  ASSERT_FALSE(no_hook);
  EXPECT_EQ(no_hook.error().text(), gallery::kNoWebhookText);

  properties("share.discord-webhook=" + hook() + "\n");
  auto outside = share(env.root() / "b.png");  // refused before the webhook is looked at
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text(), gallery::kNotInGalleryText);

  status = 400;
  auto bad = share(file);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), base::Error(base::ErrorKind::refused, "Discord gaf 400 Bad Request")
                             .from(base::Service::webhook));
  status = 200;
  EXPECT_TRUE(share(file));
  // The 400 and the 200 make two; neither refusal above reached the server.
  EXPECT_EQ(received.size(), 2u);

  // The address is never followed elsewhere.
  properties("share.discord-webhook=" + discord.base_url() + "/api/webhooks/verhuisd\n");
  EXPECT_EQ(share(file).error().text(), "Discord gaf 307 Temporary Redirect");
  // Still two: had the redirect been followed, the recording route would have made it three.
  EXPECT_EQ(received.size(), 2u);

  // No answer at all: Discord is away.
  properties("share.discord-webhook=http://127.0.0.1:9/api/webhooks/1/geheim\n");
  // Expects nothing to listen on that port. No status exists then, so the error is the client's
  // own; gallery_share adds no service to it, and the service named on the request has to show up
  // there.
  auto away = share(file);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().kind(), base::ErrorKind::offline) << away.error();
  EXPECT_EQ(away.error().service(), base::Service::webhook) << away.error();
}

TEST_F(Share, SizeLimit) {
  auto file = game / "clips" / "c.mp4";
  write_text(file, std::string(10 * 1048576, 'x'));
  properties("share.discord-webhook=" + hook() + "\n");
  EXPECT_TRUE(share(file));  // exactly the default limit
  // One byte more is refused on the size from fstat, before the file is read.
  write_text(file, std::string(10 * 1048576 + 1, 'x'));
  auto big = share(file);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "Te groot voor Discord (max 10 MB).");

  properties("share.discord-webhook=" + hook() + "\nshare.max-mb=0\n");
  // Zero is a real limit, not "no limit": only an empty file would fit.
  EXPECT_EQ(share(file).error().text(), "Te groot voor Discord (max 0 MB).");
  // 2^44 MB is past 2^64 bytes: the limit saturates instead of wrapping to 0.
  properties("share.discord-webhook=" + hook() + "\nshare.max-mb=17592186044416\n");
  // The same file that was one byte too big above.
  EXPECT_TRUE(share(file));
}

// Nothing but the checked gallery file is ever uploaded: not through a link,
// a FIFO or /dev/zero, and not when the file or its folder is swapped for a
// link while shares run.
TEST_F(Share, UploadsOnlyTheGalleryFileItself) {
  properties("share.discord-webhook=" + hook() + "\n");
  gallery::test_support::Canaries canaries(env.root() / "buiten");
  const fs::path clips = game / "clips";
  // plant_hostile fills the folder and returns its FIFO. `release` has to live through the loop,
  // since its thread frees a share that is stuck opening the FIFO.
  gallery::test_support::FifoRelease release(gallery::test_support::plant_hostile(clips, canaries));
  for (const std::string& name : gallery::test_support::kHostileNames) {
    EXPECT_FALSE(share(clips / name)) << name;
  }
  // A share that waited on the FIFO could still fail in the end and pass the loop above; this
  // tells such a wait from a prompt refusal.
  EXPECT_FALSE(release.needed());

  // A link at screenshots to a folder of the player's own would be their
  // screenshots folder; one to a folder every user may write in is not.
  fs::permissions(canaries.folder, fs::perms::all);
  {
    // The block ends the swapper: its destructor stops and joins the thread, so the folder is at
    // rest before the uploads and canaries are examined.
    gallery::test_support::Swapper swapper(game / "screenshots", canaries);
    // Results are ignored, as success depends on where the swap stands at that moment. Once the
    // swapper has used up its rounds, further shares would race with nothing.
    for (int i = 0; i < 1000 && !swapper.done(); ++i) (void)share(game / "screenshots/x.png");
  }
  std::lock_guard lock(mutex);
  // The gallery file holds "echt" and no canary does, so different content means that bytes from
  // elsewhere were uploaded.
  const auto foreign = std::count_if(received.begin(), received.end(), [](const auto& request) {
    return request.get_file_value("files[0]").content != "echt";
  });
  EXPECT_EQ(foreign, 0) << "of " << received.size() << " uploads";
  canaries.expect_unchanged();
}

TEST(ShareSettings, MaxMbMessageAndWebhookTables) {
  struct MaxMb {
    std::optional<std::string> in;
    std::uint64_t want;
  };
  // A partly numeric value such as "5 MB" gives the default, not 5. The last two rows lie on
  // either side of the 64-bit maximum.
  for (const auto& c : std::vector<MaxMb>{{std::nullopt, 10},
                                          {"+5", 5},
                                          {"5", 5},
                                          {"5 MB", 10},
                                          {"-5", 10},
                                          {"1.5", 10},
                                          {"", 10},
                                          {"+", 10},
                                          {"0", 0},
                                          {"18446744073709551615", 18446744073709551615ull},
                                          {"18446744073709551616", 10}}) {
    EXPECT_EQ(gallery::parse_max_mb(c.in), c.want) << c.in.value_or("<none>");
  }
  EXPECT_EQ(gallery::share_message(gallery::kDefaultShareMessage, "Speler"),
            "Speler deelt iets vanuit de ZELK Client");
  EXPECT_EQ(gallery::share_message("{name}{name} op {server}!", "Bo"), "BoBo op !");
  // The text has no {name}, so the player name plays no part here.
  EXPECT_EQ(gallery::share_message("{server}", "{server}"), "");

  for (std::string good :
       {"https://discord.com/api/webhooks/", "https://discordapp.com/api/webhooks/1/a",
        "https://ptb.discord.com/api/webhooks/1/a",
        "https://canary.discord.com/api/webhooks/1/a"}) {
    // The first address is a bare prefix: nothing is required after it.
    EXPECT_TRUE(gallery::is_webhook_address(good)) << good;
  }
  for (std::string bad :
       {"HTTPS://discord.com/api/webhooks/1", "https://Discord.com/api/webhooks/1",
        "https://discord.com/api/webhook/1", "http://discord.com/api/webhooks/1",
        "https://discord.com/api/webhooks/1\nX: y", "https://discord.com/api/webhooks/1 2",
        "https://evil.example/api/webhooks/1", "http://127.0.0.1:1/api/webhooks/1"}) {
    // Capitals, the wrong path, plain http and other hosts fail on the exact prefix. The line
    // break and the space come after a good prefix and are caught by the character loop, before
    // parsing.
    EXPECT_FALSE(gallery::is_webhook_address(bad)) << bad;
  }
  auto b = gallery::new_boundary();
  // 4 dashes, 9 letters and 32 hex digits.
  EXPECT_EQ(b.size(), 45u);
  EXPECT_TRUE(b.starts_with("----TavenMoor"));
  EXPECT_NE(b, gallery::new_boundary());
}

TEST(ShareSettings, WebhookCommandNeverShowsTheAddress) {
  testkit::TempEnv env;
  auto game = env.root() / "spel";
  EXPECT_EQ(gallery::gallery_webhook(gamedir::test_support::checked_game_dir(game)), false);
  write_text(game / "config/tavenmoor-general.properties",
             "share.discord-webhook=https://discord.com/api/webhooks/1/x\n");
  EXPECT_EQ(gallery::gallery_webhook(gamedir::test_support::checked_game_dir(game)), true);
  write_text(game / "config/tavenmoor-general.properties",
             "share.discord-webhook=https://DISCORD.com/api/webhooks/1/x\n");
  // A stored address is not enough: the prefix is compared with case, so the capitals in the host
  // make it unusable.
  EXPECT_EQ(gallery::gallery_webhook(gamedir::test_support::checked_game_dir(game)), false);
}

}  // namespace
