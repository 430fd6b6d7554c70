/*
 * Lets sign-in tests run without the real services or a real window. FakeServices points four
 * entries of the endpoint table at one local server, which records each request under a route name
 * and answers with a canned reply that a test can replace. FakeWindowHost keeps the windows the
 * sign-in opens, so that a test can look at them and close them. The fixtures at the end join
 * these with temporary folders, an in-memory store and an HTTP client; window tests also run the
 * app's posted work themselves through pump_until.
 */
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
#include "launcher/src/auth/ms/ms_login.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/endpoints/endpoints.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "webshell/signin/signin_window.h"

namespace auth::ms::test_support {

inline const std::string kPlayerId = "0123456789abcdef0123456789abcdef";

struct Canned {
  int status = 200;
  std::string body;
  bool cut = false;  // the body is cut off on the way
};

// One recorded request. The path holds the route name, such as "token", not the path of the
// address.
struct Seen {
  std::string path;
  std::string body;
  std::string authorization;
};

// Routes: "token", "user", "xsts-xbl", "xsts-mc", "login", "profile".
class FakeServices {
 public:
  FakeServices() {
    // The replies must be in place before the server starts to answer.
    reset();
    auto& s = server_.server();

    s.Post("/consumers/oauth2/v2.0/token",
           [this](const auto& req, auto& res) { answer("token", req, res); });
    s.Post("/user/authenticate", [this](const auto& req, auto& res) { answer("user", req, res); });
    // Two requests share this path, so the relying party named in the body decides which route
    // they count as.
    s.Post("/xsts/authorize", [this](const auto& req, auto& res) {
      answer(req.body.find("rp://api.minecraftservices.com/") != std::string::npos ? "xsts-mc"
                                                                                   : "xsts-xbl",
             req, res);
    });
    s.Post("/authentication/login_with_xbox",
           [this](const auto& req, auto& res) { answer("login", req, res); });
    s.Get("/minecraft/profile",
          [this](const auto& req, auto& res) { answer("profile", req, res); });
    // Started once the handlers are registered and before its address goes into the table below.
    server_.start();
    endpoints::Endpoints table = endpoints::get();
    previous_ = table;
    table.ms_identity = table.xbox_user_auth = table.xbox_xsts = table.minecraft_services =
        server_.base_url();
    endpoints::set_for_test(table);
  }
  // Puts the earlier table back, so that later tests do not call a server that is gone.
  ~FakeServices() { endpoints::set_for_test(previous_); }

  // Every route back to its good reply; what was seen is forgotten.
  void reset() {
    std::lock_guard lock(mu_);
    seen_.clear();
    // The replies fit together as one sign-in: "user" and "xsts-mc" carry the same uhs, and both
    // xsts replies the same xid. The profile holds an inactive skin before the active one, so
    // taking the first would give the wrong address.
    replies_ = {
        {"token", {200, R"({"access_token":"ms-at","refresh_token":"rt-new","expires_in":3600})"}},
        {"user", {200, R"({"Token":"xbl-token","DisplayClaims":{"xui":[{"uhs":"hash1"}]}})"}},
        {"xsts-xbl",
         {200, R"({"Token":"xsts-xbl","DisplayClaims":{"xui":[{"gtg":"Gamer","xid":"2535"}]}})"}},
        {"xsts-mc",
         {200, R"({"Token":"xsts-mc","DisplayClaims":{"xui":[{"uhs":"hash1","xid":"2535"}]}})"}},
        {"login", {200, R"({"access_token":"mc-at","expires_in":86400})"}},
        {"profile",
         {200,
          R"({"id":")" + kPlayerId +
              R"(","name":"Steve","skins":[{"state":"INACTIVE","url":"u0"},{"state":"ACTIVE","url":"u1"}]})"}},
    };
  }

  // The reply holds for each later request on the route until it is set again or reset() runs.
  void set(const std::string& route, int status, std::string body, bool cut = false) {
    std::lock_guard lock(mu_);
    replies_[route] = {status, std::move(body), cut};
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // Filters under its own lock instead of calling seen(), which would lock the same non-recursive
  // mutex again.
  std::vector<Seen> seen(const std::string& route) {
    std::lock_guard lock(mu_);
    std::vector<Seen> out;
    for (const auto& s : seen_) {
      if (s.path == route) out.push_back(s);
    }
    return out;
  }
  std::string base_url() const { return server_.base_url(); }

 private:
  void answer(const std::string& route, const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // Recorded before the reply is chosen, so requests that get an error or a cut-off body are
    // counted too.
    seen_.push_back({route, req.body, req.get_header_value("Authorization")});
    const auto& reply = replies_[route];
    res.status = reply.status;
    if (reply.cut) {
      testing_support::set_cut_off_content(res, reply.body, "application/json");
    } else {
      res.set_content(reply.body, "application/json");
    }
  }

  testing_support::FakeHttpServer server_;
  std::mutex mu_;
  std::map<std::string, Canned> replies_;
  std::vector<Seen> seen_;
  endpoints::Endpoints previous_;
};

inline http::Client test_client() { return *http::Client::create(http::launcher_client_options()); }

// Records the windows the sign-in asks for; the test plays the player.
class FakeWindowHost : public webshell::signin::SigninWindowHost {
 public:
  std::expected<void, std::string> open(webshell::signin::SigninWindowSpec desc) override {
    std::lock_guard lock(mu_);
    // A refused window is not recorded: open_count() stays the same and exists() finds nothing.
    if (fail_with) return std::unexpected(*fail_with);
    // This copy has to come before the move in the next statement, which empties `desc`.
    opened.push_back(desc);
    open_[desc.label] = std::move(desc);
    return {};
  }
  bool exists(std::string_view label) override {
    std::lock_guard lock(mu_);
    return open_.contains(std::string(label));
  }
  void close(std::string_view label) override {
    // The callback runs after the lock is released, because it may call this host again and the
    // mutex is not recursive. The entry is erased first, so exists() already answers false inside
    // the callback and a second close does nothing.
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
  std::optional<webshell::signin::SigninWindowSpec> window(const std::string& label = "mslogin") {
    std::lock_guard lock(mu_);
    auto it = open_.find(label);
    if (it == open_.end()) return std::nullopt;
    // A copy with its callbacks, so the test can call them without holding the lock.
    return it->second;
  }
  // Counts the windows opened so far, including those closed since.
  std::size_t open_count() {
    std::lock_guard lock(mu_);
    return opened.size();
  }

  // While this is set, open() fails with this text.
  std::optional<std::string> fail_with;
  std::vector<webshell::signin::SigninWindowSpec> opened;

 private:
  std::mutex mu_;
  std::map<std::string, webshell::signin::SigninWindowSpec> open_;
};

// The state parameter of an authorize address.
inline std::string state_of(const std::string& url) {
  // The address must hold "&state=", whose 7 characters are skipped: "a?x=1&state=abc&y=2" has it
  // at 5 and the next "&" at 15, which leaves 3 characters, "abc". As the last parameter, `end` is
  // npos and substr stops at the end of the text.
  auto at = url.find("&state=");
  auto end = url.find('&', at + 7);
  return url.substr(at + 7, end - at - 7);
}

// Runs the app's posted work until `ready` holds.
template <class F>
bool pump_until(testing_support::FakeAppHandle& app, F ready) {
  return testing_support::eventually([&] {
    // Posted work runs on the calling thread, before each question, so `ready` sees its effects.
    app.run_posted();
    return ready();
  });
}

// A test with its own folders, an empty in-memory credential store and the
// fake services in the endpoint table.
class ServicesTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the client goes before the services,
  // and the folders go last.
  testing_support::TempEnv env;
  auth::test_support::MemoryStore store;
  FakeServices services;
  http::Client client = test_client();
};

// The same with an app whose sign-in windows the test plays.
class WindowTest : public ServicesTest {
 protected:
  std::shared_ptr<testing_support::FakeAppHandle> app = std::make_shared<testing_support::FakeAppHandle>();
  std::shared_ptr<FakeWindowHost> host = std::make_shared<FakeWindowHost>();

  // Registered under the interface type before the test body runs; the fixture keeps its own
  // pointer to drive the same host.
  void SetUp() override { app->manage<webshell::signin::SigninWindowHost>(host); }
};

}  // namespace auth::ms::test_support
