// Every outside client's failures name the service (and the website's part)
// they came from, with the kind of what went wrong: the page's sentence and banner take both from
// here.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/http/http_client.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/install/sources.h"
#include "launcher/src/java/java_download.h"
#include "launcher/src/lib/service_states.h"
#include "launcher/src/modrinth/mod_install.h"
#include "launcher/src/modrinth/modrinth_api.h"
#include "launcher/src/modrinth/test_context.h"
#include "launcher/src/services/feeds.h"
#include "launcher/src/signin/ms/service_call.h"
#include "launcher/src/updater/updater.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace {

using base::Area;
using base::ErrorKind;
using base::Reason;
using base::Service;

// One server for every service: each path answers what the case sets.
struct Services {
  struct Answer {
    int status = 200;
    std::string body;
  };
  testkit::FakeHttpServer server;
  std::mutex mutex;
  std::map<std::string, Answer> answers;

  Services() {
    server.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      auto it = answers.find(req.path);
      if (it == answers.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/json");
    });
    server.server().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      auto it = answers.find(req.path);
      res.status = it == answers.end() ? 404 : it->second.status;
      if (it != answers.end()) res.set_content(it->second.body, "application/json");
    });
    server.start();
  }
  void answer(const std::string& path, int status, std::string body = "<html>bezig</html>") {
    std::lock_guard lock(mutex);
    answers[path] = {status, std::move(body)};
  }
  std::string url() const { return server.base_url(); }
};

http::Client client() { return *http::Client::create(http::launcher_client_options()); }

// A Java package offer whose package is at /pkg with the given checksum.
std::string java_offer(const Services& s, const std::string& checksum) {
  return R"([{"binary":{"package":{"link":")" + s.url() + R"(/pkg","checksum":")" + checksum +
         R"("}}}])";
}

// Nothing listens here.
constexpr const char* kClosed = "http://127.0.0.1:9";

// A minisign key of the right form; no signature is ever checked with it.
std::string some_update_key() {
  return crypto::base64_encode(std::string("Ed") + std::string(40, '\x01'));
}

template <class T>
base::Error failure_of(const base::Result<T>& result) {
  EXPECT_FALSE(result);
  return result ? base::Error(ErrorKind::other, "<gelukt>") : result.error();
}

}  // namespace

TEST(FailureServices, EachClientNamesItsServiceAndKind) {
  testkit::TempEnv env;
  Services s;
  async::MutexTable locks;
  endpoints::Endpoints java_at;
  java_at.java_distribution = s.url();
  endpoints::Endpoints java_closed;
  java_closed.java_distribution = kClosed;
  config::LoadedConfig website{config::default_launcher_config(), ""};
  website.values.link_api_url = s.url();
  config::LoadedConfig no_website{config::default_launcher_config(), ""};
  no_website.values.link_api_url = "";
  std::filesystem::create_directories(env.root() / "game");
  modrinth::ModsContext mods = modrinth::test_support::test_context(s.url(), env.root() / "game");
  const paths::GameDir game = gamedir::test_support::checked_game_dir(env.root() / "game");
  updater::Pending pending;
  updater::UpdaterConfig with_key;
  with_key.public_key = some_update_key();

  struct Case {
    const char* what;
    std::function<void(Services&)> arrange;
    std::function<base::Error()> run;
    ErrorKind kind;
    Service service;
    Reason reason = Reason::none;
    Area area = Area::none;
  };
  const Case cases[] = {
      {"Java service 503", [](Services& s) { s.answer("/v3/assets/latest/25/hotspot", 503); },
       [&] { return failure_of(java::download_java_runtime(client(), java_at, game, 25, locks)); },
       ErrorKind::server, Service::java},
      {"Java checksum mismatch",
       [](Services& s) {
         s.answer("/v3/assets/latest/25/hotspot", 200, java_offer(s, std::string(64, '0')));
         s.answer("/pkg", 200, "not the package");
       },
       [&] { return failure_of(java::download_java_runtime(client(), java_at, game, 25, locks)); },
       ErrorKind::server, Service::java},
      {"Java package missing (404)",
       [](Services& s) {
         s.answer("/v3/assets/latest/25/hotspot", 200, java_offer(s, std::string(64, '0')));
         s.answer("/pkg", 404);
       },
       [&] { return failure_of(java::download_java_runtime(client(), java_at, game, 25, locks)); },
       ErrorKind::server, Service::java},
      {"Java service unreachable", [](Services&) {},
       [&] {
         return failure_of(java::download_java_runtime(client(), java_closed, game, 25, locks));
       },
       ErrorKind::offline, Service::java},
      {"mod site 404", [](Services&) {},
       [&] { return failure_of(modrinth::install_into_extras(mods, "nergens", "test")); },
       ErrorKind::not_found, Service::mods},
      {"mod site 503", [](Services& s) { s.answer("/search", 503); },
       [&] { return failure_of(modrinth::modrinth_get(mods, "/search", {})); }, ErrorKind::server,
       Service::mods},
      {"website 503", [](Services& s) { s.answer("/api/launcher/updates", 503); },
       [&] { return failure_of(services::updates(client(), website)); }, ErrorKind::server,
       Service::website, Reason::none, Area::posts},
      {"website not set up", [](Services&) {},
       [&] { return failure_of(services::updates(client(), no_website)); },
       ErrorKind::not_configured, Service::website, Reason::link_off},
      {"game files 404", [](Services&) {},
       [&] {
         return failure_of(install::fetch_json_source(client(), s.url() + "/manifest.json", "."));
       },
       ErrorKind::not_found, Service::game_files},
      {"game files 503", [](Services& s) { s.answer("/manifest.json", 503); },
       [&] {
         return failure_of(install::fetch_json_source(client(), s.url() + "/manifest.json", "."));
       },
       ErrorKind::server, Service::game_files},
      {"update server 503", [](Services& s) { s.answer("/feed.json", 503); },
       [&] {
         return failure_of(updater::update_check_with(s.url() + "/feed.json", pending, with_key));
       },
       ErrorKind::server, Service::updates},
      {"updates turned off", [](Services&) {},
       [&] { return failure_of(updater::update_check_with(s.url() + "/feed.json", pending, {})); },
       ErrorKind::not_configured, Service::updates, Reason::updates_off},
      {"sign-in service 503", [](Services& s) { s.answer("/token", 503); },
       [&] {
         auto reply = signin::ms::send_for_json(client(), http::Request::post(s.url() + "/token"));
         EXPECT_TRUE(reply);
         return reply ? reply->status_error() : reply.error();
       },
       ErrorKind::server, Service::signin},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(s.mutex);
      s.answers.clear();
    }
    c.arrange(s);
    const base::Error e = c.run();
    EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e;
    EXPECT_EQ(e.service(), c.service) << c.what << ": " << e;
    EXPECT_EQ(e.reason(), c.reason) << c.what << ": " << e;
    EXPECT_EQ(e.area(), c.area) << c.what << ": " << e;
  }
}

TEST(FailureServices, ThePageHearsOfAChangeOfEveryOutageAndOfWhatStillAnswers) {
  lib::ServiceStates states;
  struct Step {
    Service service;
    Area area;
    std::optional<ErrorKind> failure;
    bool told;
  };
  const Step steps[] = {
      {Service::website, Area::news, std::nullopt, true},            // first word of a part
      {Service::website, Area::news, std::nullopt, false},           // nothing new
      {Service::website, Area::store, ErrorKind::server, true},      // another part, on its own
      {Service::website, Area::store, ErrorKind::server, true},      // again: a page loaded since
      {Service::website, Area::store, ErrorKind::no_network, true},  // away for another reason
      {Service::website, Area::store, std::nullopt, true},           // back
      // Still answering while another part of its service failed since: news again, once.
      {Service::website, Area::news, std::nullopt, true},
      {Service::website, Area::news, std::nullopt, false},
      {Service::mods, Area::none, ErrorKind::offline, true},
      // Another service's failure is no news about this one.
      {Service::website, Area::news, std::nullopt, false},
      // A request that names no service tells nothing.
      {Service::none, Area::none, ErrorKind::offline, false},
  };
  for (const auto& step : steps) {
    std::optional<events::ServiceState> event;
    states.tell(step.service, step.area, step.failure,
                [&](const events::ServiceState& e) { event = e; });
    EXPECT_EQ(event.has_value(), step.told)
        << base::service_name(step.service) << base::area_name(step.area);
    if (event) {
      const auto area = step.area == Area::none ? std::nullopt : std::optional(step.area);
      EXPECT_EQ(*event, (events::ServiceState{step.service, area, !step.failure.has_value(),
                                              step.failure}));
    }
  }
  // The network's word is told when it changes only.
  std::vector<bool> network;
  for (bool available : {true, true, false, false, true})
    states.tell_network(available, [&](bool told) { network.push_back(told); });
  EXPECT_EQ(network, (std::vector<bool>{true, false, true}));
}
