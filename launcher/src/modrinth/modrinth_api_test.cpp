/*
 * Checks modrinth_get, path_segment and resolve_mod_version over real HTTP against servers on this
 * machine. Replies are registered by request target on the fixture's fake site, the context's
 * api_base points there, and each test compares the parsed value or the exact Dutch error text.
 * The tests of bad hosts put another address, and where needed another client, into the context
 * before they call. Request targets are checked through the list the fake site keeps of what it
 * has seen.
 */
#include "launcher/src/modrinth/modrinth_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/result/result.h"
#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/test_context.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace json = base::json;
using modrinth::test_support::FakeModSite;

namespace {

// Members are built in order of declaration, so the context stays last: it needs the site's
// address and the environment's root. Each test gets a fixture of its own, so one may replace the
// context's client or api_base without disturbing the others.
class ModrinthApi : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  FakeModSite site;
  modrinth::ModsContext context =
      modrinth::test_support::test_context(site.api(), env.root() / "spel");
};

}  // namespace

// The status is judged before the body: 500 with the valid JSON "{}" is still an error, while 299
// counts as success like 200. A path with no registered reply must read as null, not as an error.
// An empty or HTML body under 200 gives the client's text alone, without "Modrinth gaf". The kinds
// differ too: 429 is refused, 5xx is server.
TEST_F(ModrinthApi, StatusesAndTexts) {
  site.json("/v2/project/ok", {{"id", "ok"}});
  site.set("/v2/project/zero", {299, "[1]", ""});
  site.set("/v2/project/busy", {429, "slow down", ""});
  site.set("/v2/project/broken", {500, "{}", ""});
  site.set("/v2/project/odd", {599, "{}", ""});
  site.set("/v2/project/empty", {200, "", ""});
  site.set("/v2/project/html", {200, "<html>", ""});

  struct Case {
    std::string path;
    base::Result<json::Value> want;
  };
  // Every failure here is the mod site's own.
  auto site_fault = [](base::ErrorKind kind, const char* text) {
    return base::fail(base::Error(kind, text).from(base::Service::mods));
  };
  const Case cases[] = {
      {"/project/ok", json::Value{{"id", "ok"}}},
      {"/project/zero", json::Value::array({1})},
      {"/project/missing", json::Value(nullptr)},
      {"/project/busy", site_fault(base::ErrorKind::refused, "Modrinth gaf 429 Too Many Requests")},
      {"/project/broken",
       site_fault(base::ErrorKind::server, "Modrinth gaf 500 Internal Server Error")},
      {"/project/odd",
       site_fault(base::ErrorKind::server, "Modrinth gaf 599 <unknown status code>")},
      {"/project/empty", site_fault(base::ErrorKind::server, "antwoord niet leesbaar")},
      {"/project/html", site_fault(base::ErrorKind::server, "antwoord niet leesbaar")},
  };
  for (const auto& c : cases) EXPECT_EQ(modrinth::modrinth_get(context, c.path), c.want) << c.path;
}

// Two ways of getting no answer: a host that stays silent until the client's limit, and a port
// that refuses the connection. Both texts carry the "Modrinth niet bereikbaar" prefix, and the
// client's part names the host without its port.
TEST_F(ModrinthApi, UnreachableSites) {
  modrinth::test_support::SilentSocket silent;
  context.client = *http::Client::create(modrinth::test_support::silent_host_limits());
  context.api_base = silent.base() + "/v2";
  auto got = modrinth::modrinth_get(context, "/project/x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Modrinth niet bereikbaar: 127.0.0.1 antwoordde niet op tijd");

  context.api_base = "http://127.0.0.1:1/v2";  // nothing listens there
  got = modrinth::modrinth_get(context, "/search");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Modrinth niet bereikbaar: geen verbinding met 127.0.0.1");
}

// An endless reply ends at the cap, one that trickles at the whole request's
// time limit, long before its last byte (the server gives up after 512 MiB or
// 100 slow bytes, so the test ends either way).
TEST_F(ModrinthApi, EndlessAndTricklingRepliesEnd) {
  testkit::FakeHttpServer hostile;
  // Atomic because the handlers count on the server's threads while the test reads the totals on
  // its own.
  std::atomic<std::uint64_t> served{0};
  hostile.server().Get("/v2/endless", [&](const httplib::Request&, httplib::Response& res) {
    testkit::set_endless_content(res, served);
  });
  std::atomic<std::size_t> trickled{0};
  hostile.server().Get("/v2/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       // The offset is the number of body bytes sent so far, so
                                       // this records how far the reply got.
                                       trickled = offset;
                                       if (offset >= 100) {
                                         sink.done();
                                         return true;
                                       }
                                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                       return sink.write(" ", 1);
                                     });
  });
  // The routes are registered before the server starts, and its base address is asked for only
  // afterwards.
  hostile.start();
  context.api_base = hostile.base_url() + "/v2";

  auto endless = modrinth::modrinth_get(context, "/endless");
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().text(), "antwoord te groot (127.0.0.1)");
  // The cap is 8 MiB; the other 32 MiB leave room for bytes the server had already handed over but
  // the client never read. Staying under 40 MiB in total shows that the transfer was cut off and
  // did not run to 512 MiB.
  EXPECT_LT(served.load(), (std::uint64_t{8} << 20) + (std::uint64_t{32} << 20));

  // Copies the current client's options so that only the total time limit changes; the endless
  // case above still ran with the original limit.
  http::ClientOptions one_second = context.client.options();
  one_second.timeout = std::chrono::seconds(1);
  context.client = *http::Client::create(one_second);
  auto trickle = modrinth::modrinth_get(context, "/trickle");
  ASSERT_FALSE(trickle);
  // No "Modrinth niet bereikbaar" here: the reply had begun with a good status, so this is a body
  // that breaks off, and the client's text stands alone.
  EXPECT_EQ(trickle.error().text(), "127.0.0.1 antwoordde niet op tijd");
  EXPECT_LT(trickled.load(), 50u);  // a byte each 100 ms: about ten had gone at the limit
}

// The two encodings differ. In a query a space becomes "+" and "~" becomes "%7E", while
// path_segment writes a space as "%20". The slash and question mark of "a/b c?d" become "%2F" and
// "%3F", so the id stays one segment. None of these targets has a reply, yet the calls succeed,
// since 404 gives null or no version.
TEST_F(ModrinthApi, RequestLinesAndQueryEncoding) {
  ASSERT_TRUE(modrinth::modrinth_get(
      context, "/search", {{"query", "x-ray mod*"}, {"facets", R"([["a:b"]])"}, {"e", "é~"}}));
  ASSERT_TRUE(modrinth::modrinth_get(context, "/project/" + modrinth::path_segment("a/b c?d")));
  ASSERT_TRUE(modrinth::resolve_mod_version(context, "sodium", {"fabric"}));
  ASSERT_TRUE(modrinth::resolve_mod_version(context, "pack", {"iris"}));
  EXPECT_EQ(
      site.seen(),
      (std::vector<std::string>{
          "/v2/search?query=x-ray+mod*&facets=%5B%5B%22a%3Ab%22%5D%5D&e=%C3%A9%7E",
          "/v2/project/a%2Fb%20c%3Fd",
          "/v2/project/sodium/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D",
          "/v2/project/pack/version?loaders=%5B%22iris%22%5D&game_versions=%5B%221.21.1%22%5D",
      }));
}

// A release wins over earlier entries of other types, and the first of two releases wins: b, a, r,
// r2 gives r. Without a release the first entry is taken, so b, a gives b. A null version_type is
// passed over without an error, and a reply that is no list means no version.
TEST_F(ModrinthApi, VersionChoice) {
  auto v = [](std::string id, json::Value type) {
    return json::Value{{"id", std::move(id)}, {"version_type", std::move(type)}};
  };
  struct Case {
    json::Value reply;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {json::Value::array({v("b", "beta"), v("a", "alpha"), v("r", "release"), v("r2", "release")}),
       "r"},
      {json::Value::array({v("b", "beta"), v("a", "alpha")}), "b"},
      {json::Value::array({v("R", "Release"), v("b", "beta")}), "R"},
      {json::Value::array({v("n", nullptr), v("r", "release")}), "r"},
      {json::Value::array(), std::nullopt},
      {json::Value::object(), std::nullopt},
      {json::Value(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    site.json(FakeModSite::versions_target("p"), c.reply);
    auto got = modrinth::resolve_mod_version(context, "p", {"fabric"});
    ASSERT_TRUE(got) << got.error();
    // Three layers are opened here: the Result, the optional version inside it, and that version's
    // "id". An absent version becomes nullopt, so it can be compared with the expected choice
    // directly.
    EXPECT_EQ(got->has_value() ? std::optional((**got)["id"].get<std::string>()) : std::nullopt,
              c.chosen)
        << json::write(c.reply);
  }
  // A project the site does not know: none.
  auto unknown = modrinth::resolve_mod_version(context, "unknown", {"fabric"});
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->has_value());
  // Errors pass through.
  site.set(FakeModSite::versions_target("busy"), {503, "", ""});
  EXPECT_EQ(modrinth::resolve_mod_version(context, "busy", {"fabric"}).error().text(),
            "Modrinth gaf 503 Service Unavailable");
}
