/*
 * Runs the skin look-up against a local server that plays the profile, session and texture
 * services. The handlers read the fixture's fields at the time of each request, so a test changes
 * a reply by setting a field and reset() brings back the working chain. The shared request counter
 * shows whether an answer came from the cache or from the services: a chain that reaches the image
 * costs three requests. Cache age is steered with a fake clock set relative to the file's real
 * modification time.
 */
#include "launcher/src/skin/skin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "base/crypto/crypto.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/paths/paths.h"
#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace skin {
namespace {

namespace fs = std::filesystem;

// Exactly 32 hexadecimal digits, as the look-up demands before it goes on.
const std::string kId = "0123456789abcdef0123456789abcdef";
// Not a drawable image: the look-up checks only the size and the first four bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// The endpoints table is shared by the process, so the one saved in previous is put back in
// TearDown.
class SkinLookup : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  testkit::FakeHttpServer server;
  endpoints::Endpoints previous = endpoints::get();
  http::Client client = *http::Client::create(http::launcher_client_options());
  std::atomic<int> requests{0};
  std::string profile_path;  // as the server saw it
  std::string skin_url;      // announced in the textures property
  std::string profile_body;
  std::string png = kPng;
  int texture_status = 200;

  // Also called between cases, so that a fault set by one does not carry over to the next.
  void reset() {
    profile_body = R"({"id":")" + kId + R"(","name":"Steve"})";
    skin_url = server.base_url() + "/texture/abc";
    png = kPng;
    texture_status = 200;
  }

  void SetUp() override {
    auto& s = server.server();
    s.Get(R"(/users/profiles/minecraft/(.*))",
          [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            // The raw request target, so the percent-encoding stays visible to the test.
            profile_path = req.target;
            res.set_content(profile_body, "application/json");
          });
    s.Get("/session/minecraft/profile/" + kId,
          [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            // Built on each request, because skin_url may have changed since SetUp. The handler
            // puts a property named "other" first, so the look-up has to search for "textures".
            const std::string textures = R"({"textures":{"SKIN":{"url":")" + skin_url + R"("}}})";
            res.set_content(
                R"({"id":")" + kId +
                    R"(","properties":[{"name":"other","value":"x"},{"name":"textures","value":")" +
                    crypto::base64_encode(textures) + R"("}]})",
                "application/json");
          });
    s.Get("/texture/abc", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.status = texture_status;
      res.set_content(png, "image/png");
    });
    // Started before reset(), which builds skin_url from the server's address.
    server.start();
    reset();
    auto table = previous;
    table.mojang_profiles = table.mojang_sessions = table.mojang_textures = server.base_url();
    endpoints::set_for_test(table);
  }
  void TearDown() override { endpoints::set_for_test(previous); }

  fs::path cache_file(const std::string& name) {
    return paths::app_data_dir() / "skin-cache" / (name + ".png");
  }
  std::string data_url(const std::string& bytes) {
    return "data:image/png;base64," + crypto::base64_encode(bytes);
  }
};

// Follows one cache file through its life: filled, served, too old, and dated in the future.
TEST_F(SkinLookup, ChainFillsTheCacheWhichServesForFourMinutes) {
  testkit::FakeClock clock;
  auto first = lookup_skin(client, endpoints::get(), "St-eve!", clock);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, data_url(kPng));
  EXPECT_EQ(profile_path, "/users/profiles/minecraft/St-eve%21");  // the name as given, encoded
  // Stored under the filtered, lower-case name, which is why "steve" and "STEVE" find it below.
  EXPECT_EQ(testkit::read_text(cache_file("steve")), kPng);
  // One request each for the id, the textures property and the image.
  EXPECT_EQ(requests.load(), 3);
  // The clock stands a second after the cache file was written, however long
  // the writing took.
  const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(cache_file("steve")));
  clock.set_unix_millis(
      std::chrono::duration_cast<std::chrono::milliseconds>(written.time_since_epoch()).count() +
      1000);

  // The file is 1,000 ms old by this clock, so no request is added.
  EXPECT_EQ(lookup_skin(client, endpoints::get(), "steve", clock), first);
  EXPECT_EQ(requests.load(), 3);

  // Past 240 s the chain runs again; when it then fails, the old image is still shown.
  clock.advance_ms(240'000);
  texture_status = 503;
  // The age is now 241,000 ms. All three requests are made, the image answers 503, and the bytes
  // already read from the cache are returned.
  EXPECT_EQ(lookup_skin(client, endpoints::get(), "STEVE", clock), first);
  EXPECT_EQ(requests.load(), 6);

  // A cache file from the future is not fresh either.
  clock.set_unix_millis(clock.unix_millis() - 600'000);
  // The failed chain left the file's time alone, so the age is 241,000 - 600,000 = -359,000 ms.
  // The services are asked once more and fail again, which brings the count to nine.
  EXPECT_EQ(lookup_skin(client, endpoints::get(), "steve", clock), first);
  EXPECT_EQ(requests.load(), 9);
}

// Whatever sits at the cache file's name and is no picture we stored is not
// fresh: the look-up goes to the services and answers their skin, or nothing
// when they fail, never a message.
TEST_F(SkinLookup, AnUnreadableCacheFileIsNotFresh) {
  const testkit::Canaries canaries(env.root() / "outside", 10);
  for (testkit::Hostile kind : testkit::kEveryUnreadable) {
    SCOPED_TRACE(testkit::name_of(kind));
    // Each kind is tried with working and with failing services: the first must give the new skin,
    // the second nothing, since there is no usable old image.
    for (int status : {200, 503}) {
      std::error_code ec;
      // The round before may have left its obstacle, or a real image written over it.
      fs::remove_all(cache_file("steve"), ec);
      testkit::make_hostile(cache_file("steve"), kind, canaries);
      texture_status = status;
      // Bounded because opening something like a FIFO could block for good, and the test should
      // then fail rather than hang.
      testkit::run_bounded([&] {
        auto found = skin_of(client, endpoints::get(), "Steve", base::system_clock());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found,
                  status == 200 ? std::optional<std::string>(data_url(kPng)) : std::nullopt);
      });
    }
  }
}

// An empty name, one that filters down to nothing, and one of 17 letters, one above the limit.
TEST_F(SkinLookup, BadNamesTouchNothing) {
  for (const char* name : {"", "!!!", "abcdefghijklmnopq"}) {
    EXPECT_FALSE(lookup_skin(client, endpoints::get(), name, base::system_clock()).has_value())
        << name;
  }
  EXPECT_EQ(requests.load(), 0);
  // Not even the cache folder is made for a refused name.
  EXPECT_FALSE(fs::exists(paths::app_data_dir() / "skin-cache"));
}

// Breaks one link of the chain at a time and expects no skin and no cache file.
TEST_F(SkinLookup, RefusedRepliesGiveNothing) {
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  // The sizes sit around the limits: "too short" has 3 of the 4 bytes checked, and "too large" has
  // 14 + 524,288 bytes, 14 over the maximum. In "host only inside" the right address appears, but
  // not at the start.
  const std::vector<Case> cases = {
      {"id not a player id", [this] { profile_body = R"({"id":"../../x"})"; }},
      {"no id", [this] { profile_body = R"({"name":"x"})"; }},
      {"other host", [this] { skin_url = "http://127.0.0.2:1/texture/abc"; }},
      {"host only inside",
       [this] { skin_url = "http://evil.example/" + server.base_url() + "/texture/abc"; }},
      {"not a png", [this] { png = "GIF89a"; }},
      {"too short", [this] { png = "\x89PN"; }},
      {"too large", [this] { png = kPng + std::string(512 * 1024, 'x'); }},
      {"texture 404", [this] { texture_status = 404; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.set();
    EXPECT_FALSE(lookup_skin(client, endpoints::get(), "Alex", base::system_clock()).has_value());
    // All cases use the same name, so a file left by one would be served as the fallback in the
    // next and hide its result.
    EXPECT_FALSE(fs::exists(cache_file("alex")));
  }
  // The texture still answers 404 from the last case. The command reports that as a value holding
  // none, not as an error.
  auto ok = skin_of(client, endpoints::get(), "nobody!", base::system_clock());
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(ok->has_value());
}

TEST(HttpsTextureUrl, FirstOccurrenceOnly) {
  EXPECT_EQ(https_texture_url("http://textures.minecraft.net/texture/1"),
            "https://textures.minecraft.net/texture/1");
  // The match may lie in the middle of the text, and the second address stays as it was.
  EXPECT_EQ(https_texture_url("x http://a http://b"), "x https://a http://b");
  // The space, the hyphen and the bytes of the accented letter are dropped; the underscore stays.
  EXPECT_EQ(filtered_name("a b_c-\u00e9"), "ab_c");
}

}  // namespace
}  // namespace skin
