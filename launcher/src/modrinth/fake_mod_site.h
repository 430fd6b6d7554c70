#pragma once

// Test helper: a mod site on 127.0.0.1 that answers fixed replies per request
// target (path and query exactly as sent) and records every target, and a
// socket that takes connections but never answers.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/crypto/crypto.h"
#include "base/json/json.h"
#include "testing/fake_http_server.h"

namespace modrinth::test_support {

class FakeModSite {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string location;  // for redirects
  };

  FakeModSite() {
    server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Reply reply{404, "{\"error\":\"not_found\"}", ""};
      {
        std::unique_lock lock(mutex_);
        seen_.push_back(req.target);
        if (auto it = replies_.find(req.target); it != replies_.end()) reply = it->second;
        released_.wait(lock, [&] { return req.target != held_; });
      }
      res.status = reply.status;
      if (!reply.location.empty()) res.set_header("Location", reply.location);
      res.set_content(reply.body, "application/json");
    });
    server_.start();
  }
  // Held requests go on before the server (and the lock they wait on) goes.
  ~FakeModSite() {
    release();
    server_.stop();
  }
  FakeModSite(const FakeModSite&) = delete;
  FakeModSite& operator=(const FakeModSite&) = delete;

  std::string base() const { return server_.base_url(); }
  std::string api() const { return base() + "/v2"; }

  void set(const std::string& target, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[target] = std::move(reply);
  }
  void json(const std::string& target, const base::json::Value& value) {
    set(target, {200, base::json::write(value), ""});
  }
  // Requests for `target` are recorded and then wait until release().
  void hold(const std::string& target) {
    std::lock_guard lock(mutex_);
    held_ = target;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    released_.notify_all();
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear_seen() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

  // The version-list target the install asks for.
  static std::string versions_target(const std::string& id, const std::string& game = "1.21.1") {
    return "/v2/project/" + id + "/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%22" + game +
           "%22%5D";
  }

  // A project whose one version's file `<id>.jar` lies at `url` (another
  // host), with a digest it will not match.
  void mod_with_file_at(const std::string& id, const std::string& url) {
    mod(id, id, "bytes");
    json(versions_target(id),
         base::json::Value::array(
             {{{"files", base::json::Value::array({{{"url", url},
                                                    {"filename", id + ".jar"},
                                                    {"hashes", {{"sha512", "ab"}}}}})}}}));
  }

  // A project with one Fabric release whose file is served here; `deps` are
  // the version's dependency records.
  void mod(const std::string& id, const std::string& title, const std::string& content,
           base::json::Value deps = base::json::Value::array(), std::string file_name = "") {
    if (file_name.empty()) file_name = id + ".jar";
    json("/v2/project/" + id,
         {{"id", id}, {"slug", id}, {"title", title}, {"icon_url", "https://cdn/icon/" + id}});
    const std::string file_path = "/files/" + id + ".jar";
    set(file_path, {200, content, ""});
    base::json::Value file = {
        {"url", base() + file_path},
        {"filename", file_name},
        {"primary", true},
        {"hashes", {{"sha512", crypto::sha512_hex(content)}, {"sha1", crypto::sha1_hex(content)}}}};
    json(versions_target(id),
         base::json::Value::array({{{"id", "v-" + id},
                                    {"version_number", "1.0"},
                                    {"version_type", "release"},
                                    {"files", base::json::Value::array({file})},
                                    {"dependencies", std::move(deps)}}}));
  }

  static base::json::Value dep(const std::string& project, const std::string& type = "required") {
    return {{"project_id", project}, {"version_id", nullptr}, {"dependency_type", type}};
  }

 private:
  testkit::FakeHttpServer server_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::string held_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> seen_;
};

// Accepts TCP connections on 127.0.0.1 (the kernel completes them) and never
// reads or answers.
class SilentSocket {
 public:
  SilentSocket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("silent socket: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentSocket() { ::close(fd_); }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace modrinth::test_support
