#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/http/http_client.h"
#include "testing/fake_http_server.h"

// Test helpers: the community website's shop API on 127.0.0.1, answering
// each path with the reply a test sets and recording what it was sent.
namespace cosmetics::test_support {

struct ShopReply {
  int status = 200;
  std::string body;
  std::string location;  // sent as Location when set
};

class FakeShop {
 public:
  FakeShop() {
    for (const char* path :
         {"/api/launcher/cosmetics", "/api/launcher/cosmetics/creators", "/elsewhere"}) {
      server_.server().Get(
          path, [this, p = std::string(path)](const httplib::Request& req, httplib::Response& res) {
            ShopReply reply{404, R"({"error":"geen antwoord ingesteld"})", ""};
            {
              std::lock_guard lock(mutex_);
              authorization_[p].push_back(req.get_header_value("Authorization"));
              if (auto it = replies_.find(p); it != replies_.end()) reply = it->second;
            }
            res.status = reply.status;
            if (!reply.location.empty()) res.set_header("Location", reply.location);
            res.set_content(reply.body, "application/json");
          });
    }
    server_.start();
  }

  std::string base_url() const { return server_.base_url(); }
  void set(const std::string& path, ShopReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  // The Authorization header of every request to `path`, in order.
  std::vector<std::string> authorization(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = authorization_.find(path);
    return it == authorization_.end() ? std::vector<std::string>{} : it->second;
  }
  std::size_t count(const std::string& path) const { return authorization(path).size(); }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ShopReply> replies_;
  std::map<std::string, std::vector<std::string>> authorization_;
  testkit::FakeHttpServer server_;  // last: stops before the maps go
};

// The launcher's client settings, kept off any proxy.
inline http::Client shop_test_client() {
  http::ClientOptions options = http::launcher_client_options();
  options.proxy_from_environment = false;
  return *http::Client::create(options);
}

}  // namespace cosmetics::test_support
