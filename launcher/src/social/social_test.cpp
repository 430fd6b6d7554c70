/*
 * Tests the social functions against a fake website on this machine. The fixture answers each GET
 * and POST with its current status and body and records the request. A test sets those two fields,
 * calls a function, then checks the result and often what was recorded. The link token sits in a
 * memory store, and the config points at the fake server.
 */
#include "launcher/src/social/social.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include "launcher/src/auth/test_store.h"
#include "launcher/src/link/link_file.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace {

namespace json = base::json;

struct Social : ::testing::Test {
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  testkit::FakeHttpServer site;
  // Held while a request is recorded and answered, since httplib may run handlers on several
  // threads.
  std::mutex mutex;
  int status = 200;
  std::string body = "{}";
  std::vector<std::pair<std::string, std::string>> seen;  // target, body
  http::Client client = [] {
    auto o = http::launcher_client_options();
    // A proxy set in the environment must not come between the client and the local server.
    o.proxy_from_environment = false;
    return *http::Client::create(o);
  }();
  config::LoadedConfig loaded{config::default_launcher_config(), {}};

  void SetUp() override {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // Method, path and Authorization header go into one string, so one comparison checks all
      // three.
      seen.emplace_back(req.method + " " + req.path + " " + req.get_header_value("Authorization"),
                        req.body);
      res.status = status;
      res.set_content(body, "application/json");
    };
    // Both handlers are in place before the server starts, so the first request already finds
    // them.
    site.server().Get(".*", handle);
    site.server().Post(".*", handle);
    site.start();
    store.backend->put(std::string(weblink::kLinkTokenEntry), "tok");
    loaded.values.link_api_url = site.base_url();
    loaded.base_dir = env.root();
  }
};

TEST_F(Social, ActionsAreRelayedWithTheTokenAndJudgedByStatus) {
  body = R"({"ok":true})";
  EXPECT_EQ(
      social::social_action(client, store, site.base_url(), "/party/kick", json::Value(nullptr))
          ->dump(),
      R"({"ok":true})");
  EXPECT_EQ(seen.back().first, "POST /api/launcher/social/party/kick Bearer tok");
  // The JSON null passed above went out as an empty object.
  EXPECT_EQ(seen.back().second, "{}");
  ASSERT_TRUE(social::social_action(client, store, site.base_url(), "/friend/request",
                                    json::Value{{"name", "Bo"}}));
  EXPECT_EQ(seen.back().second, R"({"name":"Bo"})");

  const auto sent = seen.size();
  // Near misses of real actions: a trailing slash, a capital, a bare prefix, a leading blank and a
  // path that climbs out of the social endpoint.
  for (std::string bad :
       {"/party/kick/", "/Party/kick", "/friend", " /friend/accept", "/../unlink"}) {
    EXPECT_EQ(social::social_action(client, store, site.base_url(), bad, json::Value(nullptr))
                  .error()
                  .text(),
              "Onbekende actie.")
        << bad;
  }
  // An unchanged count shows that the paths were refused before anything was sent.
  EXPECT_EQ(seen.size(), sent);

  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  // The website's own error text is used when there is one, else the HTTP status. The last case
  // fails despite its 200, because an empty body is not JSON.
  for (const auto& c : std::vector<Case>{{409, R"({"error":"Al bevriend."})", "Al bevriend."},
                                         {502, "<html>", "Server gaf HTTP 502 Bad Gateway"},
                                         {200, "", "antwoord niet leesbaar"}}) {
    status = c.status;
    body = c.body;
    EXPECT_EQ(social::social_action(client, store, site.base_url(), "/friend/accept",
                                    json::Value(nullptr))
                  .error()
                  .text(),
              c.want);
  }
  // The token is still stored here, so the error is about the URL: one made of blanks counts as
  // not set.
  EXPECT_EQ(social::social_get(client, store, " ").error().text(),
            "Koppelen staat uit: linkApiUrl is niet ingesteld.");
  // From here on the URL is good and the token is gone, which gives the other error.
  store.backend->erase(std::string(weblink::kLinkTokenEntry));
  EXPECT_EQ(social::social_get(client, store, site.base_url()).error().text(),
            social::kLinkFirstText);
  EXPECT_EQ(
      social::social_action(client, store, site.base_url(), "/party/kick", json::Value(nullptr))
          .error()
          .text(),
      social::kLinkFirstText);
}

TEST_F(Social, FriendEntries) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Covers the order of the rules: offline beats the city flag, and the city flag hides the
  // server. A numeric uuid stays a number, missing members become null, and a value that is no
  // object still gives a full entry.
  for (
      const auto& c : std::vector<Case>{
          {R"({"uuid":"u","name":"A","online":true,"tavenmoor":true,"server":"s","activity":"rijdt"})",
           R"({"id":"u","name":"A","status":"in-stad","activity":"rijdt"})"},
          {R"({"uuid":1,"name":"B","online":true,"server":"Hypixel","activity":"speelt"})",
           R"({"id":1,"name":"B","status":"online","activity":"speelt op Hypixel"})"},
          {R"({"online":true,"server":"s"})",
           R"({"id":null,"name":null,"status":"online","activity":" op s"})"},
          {R"({"online":true,"activity":"x"})",
           R"({"id":null,"name":null,"status":"online","activity":"x"})"},
          {R"({"online":"true","activity":"x"})",
           R"({"id":null,"name":null,"status":"offline","activity":"Offline"})"},
          {R"({"online":false,"tavenmoor":true})",
           R"({"id":null,"name":null,"status":"offline","activity":"Offline"})"},
          {R"(7)", R"({"id":null,"name":null,"status":"offline","activity":"Offline"})"},
      }) {
    EXPECT_EQ(social::friend_entry(json::Value::parse(c.in)).dump(), c.want) << c.in;
  }
}

TEST_F(Social, FriendsFallsBackToTheConfiguredSource) {
  // The party member does not reach the result, and the missing uuid becomes a null id.
  body = R"({"friends":[{"name":"A","online":true}],"party":{}})";
  EXPECT_EQ(social::friends(client, store, loaded)->dump(),
            R"([{"id":null,"name":"A","status":"online","activity":""}])");
  body = R"({"party":{}})";
  // The source is set and readable before the call, so a wrong fallback would show up as its
  // document.
  loaded.values.friends_url = "vrienden.json";
  testkit::write_text(env.root() / "vrienden.json", R"({"lokaal":true})");
  EXPECT_EQ(social::friends(client, store, loaded)->dump(),
            "[]");  // the website answered: no fallback

  // A 401 fails the website request, so the local document comes back, unchanged although it is no
  // array.
  status = 401;
  EXPECT_EQ(social::friends(client, store, loaded)->dump(), R"({"lokaal":true})");
  // No such file was written, so the fallback's own error is returned.
  loaded.values.friends_url = "weg.json";
  EXPECT_FALSE(social::friends(client, store, loaded));
  // The website still answers 401, yet without a source the result is an empty list.
  loaded.values.friends_url = "";
  EXPECT_EQ(social::friends(client, store, loaded)->dump(), "[]");
}

}  // namespace
