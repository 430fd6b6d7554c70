#pragma once

// Test fixture pieces: the identity platform, Xbox and game services played
// by one local server, and a sign-in window host driven by the test.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/signin/ms/ms_login.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_http_server.h"
#include "testing/fake_service.h"
#include "testing/temp_env.h"
#include "webshell/signin/signin_window.h"

namespace signin::ms::test_support {

inline const std::string kPlayerId = "0123456789abcdef0123456789abcdef";

struct Seen {
  std::string path;  // the route: "token", "user", ...
  std::string body;
  std::string authorization;
  std::string accept;
};

// Routes: "token", "user", "xsts-xbl", "xsts-mc", "login", "profile".
class FakeServices {
 public:
  FakeServices() {
    // A request by another method or to another path gets the unscripted 404.
    service_.route_by([](const httplib::Request& req) -> std::string {
      const bool post = req.method == "POST";
      if (post && req.path == "/consumers/oauth2/v2.0/token") return "token";
      if (post && req.path == "/user/authenticate") return "user";
      if (post && req.path == "/xsts/authorize")
        return req.body.find("rp://api.minecraftservices.com/") != std::string::npos ? "xsts-mc"
                                                                                     : "xsts-xbl";
      if (post && req.path == "/authentication/login_with_xbox") return "login";
      if (req.method == "GET" && req.path == "/minecraft/profile") return "profile";
      return req.method + " " + req.path;
    });
    reset();
    table_ = previous_ = endpoints::get();
    table_.ms_identity = table_.xbox_user_auth = table_.xbox_xsts = table_.minecraft_services =
        service_.base_url();
    endpoints::set_for_test(table_);
  }
  ~FakeServices() { endpoints::set_for_test(previous_); }

  // Every route back to its good reply; what was seen is forgotten.
  void reset() {
    service_.forget();
    set("token", 200, R"({"access_token":"ms-at","refresh_token":"rt-new","expires_in":3600})");
    set("user", 200, R"({"Token":"xbl-token","DisplayClaims":{"xui":[{"uhs":"hash1"}]}})");
    set("xsts-xbl", 200,
        R"({"Token":"xsts-xbl","DisplayClaims":{"xui":[{"gtg":"Gamer","xid":"2535"}]}})");
    set("xsts-mc", 200,
        R"({"Token":"xsts-mc","DisplayClaims":{"xui":[{"uhs":"hash1","xid":"2535"}]}})");
    set("login", 200, R"({"access_token":"mc-at","expires_in":86400})");
    set("profile", 200,
        R"({"id":")" + kPlayerId +
            R"(","name":"Steve","skins":[{"state":"INACTIVE","url":"u0"},{"state":"ACTIVE","url":"u1"}]})");
  }

  void set(const std::string& route, int status, std::string body, bool cut = false) {
    service_.reply(route, {status, std::move(body), {}, cut});
  }
  std::vector<Seen> seen(const std::string& route = "") {
    std::vector<Seen> out;
    for (const auto& s : service_.seen(route))
      out.push_back({s.route, s.body, s.header("Authorization"), s.header("Accept")});
    return out;
  }
  std::string base_url() const { return service_.base_url(); }
  // The endpoint table with the sign-in services pointed at this fake.
  const endpoints::Endpoints& table() const { return table_; }

 private:
  testkit::FakeService service_;
  endpoints::Endpoints table_;
  endpoints::Endpoints previous_;
};

inline http::Client test_client() { return *http::Client::create(http::launcher_client_options()); }

// Records the windows the sign-in asks for; the test plays the player.
class FakeWindowHost : public webshell::signin::SigninWindowHost {
 public:
  base::Result<void> open(webshell::signin::SigninWindowConfig desc) override {
    std::lock_guard lock(mu_);
    if (fail_with) return base::fail(base::ErrorKind::other, *fail_with);
    opened.push_back(desc);
    open_[desc.label] = std::move(desc);
    return {};
  }
  bool exists(std::string_view label) override {
    std::lock_guard lock(mu_);
    return open_.contains(std::string(label));
  }
  void close(std::string_view label) override {
    std::function<void()> destroyed;
    {
      std::lock_guard lock(mu_);
      auto it = open_.find(std::string(label));
      if (it == open_.end()) return;
      destroyed = std::move(it->second.on_destroyed);
      open_.erase(it);
    }
    if (destroyed) destroyed();
  }
  bool focus(std::string_view label) override { return exists(label); }

  // The desc of the open window `label`, or none.
  std::optional<webshell::signin::SigninWindowConfig> window(const std::string& label = "mslogin") {
    std::lock_guard lock(mu_);
    auto it = open_.find(label);
    if (it == open_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t open_count() {
    std::lock_guard lock(mu_);
    return opened.size();
  }

  std::optional<std::string> fail_with;
  std::vector<webshell::signin::SigninWindowConfig> opened;

 private:
  std::mutex mu_;
  std::map<std::string, webshell::signin::SigninWindowConfig> open_;
};

// The state parameter of an authorize address.
inline std::string state_of(const std::string& url) {
  auto at = url.find("&state=");
  auto end = url.find('&', at + 7);
  return url.substr(at + 7, end - at - 7);
}

// Runs the app's posted work until `ready` holds.
template <class F>
bool pump_until(testkit::FakeAppHandle& app, F ready) {
  return testkit::eventually([&] {
    app.run_posted();
    return ready();
  });
}

// A test with its own folders, an empty in-memory credential store, the
// account store over them and the fake services in the endpoint table.
class ServicesTest : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  std::shared_ptr<accounts::AccountStore> account_store =
      std::make_shared<accounts::AccountStore>(store);
  FakeServices services;
  http::Client client = test_client();
};

// The same with an app whose sign-in windows the test plays.
class WindowTest : public ServicesTest {
 protected:
  std::shared_ptr<testkit::FakeAppHandle> app = std::make_shared<testkit::FakeAppHandle>();
  std::shared_ptr<FakeWindowHost> host = std::make_shared<FakeWindowHost>();

  void SetUp() override { app->manage<webshell::signin::SigninWindowHost>(host); }
};

}  // namespace signin::ms::test_support
