#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http/http_client.h"
#include "platform/opener/opener.h"
#include "testing/recording_opener.h"
#include "testing/fake_http_server.h"

// Test helpers: a stand-in for the community website on 127.0.0.1 that
// answers each launcher API path with a reply the test sets, and records
// what it was sent; an opener that records the addresses given to the browser.
namespace weblink::test_support {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string authorization;
  std::string secret;
  std::string content_type;
  std::string body;
};

struct Reply {
  int status = 200;
  std::string body;
  // Waits this long before answering (a website that stalls).
  std::chrono::milliseconds delay{0};
  // Announces a longer body than it sends, then drops the connection.
  bool cut = false;
};

class FakeWebsite {
 public:
  FakeWebsite() {
    for (const char* path :
         {"/api/launcher/link", "/api/launcher/link/status", "/api/launcher/account",
          "/api/launcher/unlink", "/api/launcher/accounts", "/api/launcher/accounts/active",
          "/api/launcher/accounts/remove"}) {
      auto handler = [this, p = std::string(path)](const httplib::Request& req,
                                                   httplib::Response& res) { handle(p, req, res); };
      server_.server().Get(path, handler);
      server_.server().Post(path, handler);
    }
    server_.start();
  }

  std::string base_url() const { return server_.base_url(); }

  // Every later request to `path` gets `reply`.
  void set(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  // Runs before the reply to `path` is given (on the server's thread).
  void before(const std::string& path, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hooks_[path] = std::move(hook);
  }

  std::vector<SeenRequest> seen(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = seen_.find(path);
    return it == seen_.end() ? std::vector<SeenRequest>{} : it->second;
  }
  std::size_t count(const std::string& path) const { return seen(path).size(); }
  std::size_t total() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [path, list] : seen_) n += list.size();
    return n;
  }

 private:
  void handle(const std::string& path, const httplib::Request& req, httplib::Response& res) {
    Reply reply{404, R"({"error":"geen antwoord ingesteld"})"};
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      seen_[path].push_back(SeenRequest{req.method, req.target,
                                        req.get_header_value("Authorization"),
                                        req.get_header_value("X-Launcher-Secret"),
                                        req.get_header_value("Content-Type"), req.body});
      if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
      if (auto it = hooks_.find(path); it != hooks_.end()) hook = it->second;
    }
    if (hook) hook();
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    if (reply.cut) {
      testing_support::set_cut_off_content(res, reply.body, "application/json");
    } else {
      res.set_content(reply.body, "application/json");
    }
  }

  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, std::function<void()>> hooks_;
  std::map<std::string, std::vector<SeenRequest>> seen_;
  testing_support::FakeHttpServer server_;  // last: stops before the maps go
};

// The launcher's client settings, kept off any proxy so nothing leaves this
// computer.
inline http::Client test_client() {
  http::ClientOptions options = http::launcher_client_options();
  options.proxy_from_environment = false;
  return *http::Client::create(options);
}

using testing_support::RecordingOpener;

}  // namespace weblink::test_support
