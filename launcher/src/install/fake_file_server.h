#pragma once

// Test helpers: a file server on 127.0.0.1 that serves given bodies per path
// (a different body per attempt, to send wrong bytes first), answers other
// statuses, can hold its answers, and records every request, resting on the
// tests' shared fake-service base; and one whose answers never end.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/fake_http_server.h"
#include "testing/fake_service.h"

namespace install::test_support {

class FakeFileServer {
 public:
  struct Seen {
    std::string path;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> params;
    std::string cache_control;
    std::string pragma;
  };

  // Attempt n gets bodies[n], the last one from then on.
  void serve(const std::string& path, std::vector<std::string> bodies) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(bodies);
    script(path);
  }
  void status(const std::string& path, int code) { statuses(path, {code}); }
  // Attempt n gets codes[n], the last one from then on.
  void statuses(const std::string& path, std::vector<int> codes) {
    std::lock_guard lock(mutex_);
    status_[path] = std::move(codes);
    script(path);
  }
  // Every answer from now on waits this long first.
  void delay(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    delay_ = d;
    for (const auto& [path, bodies] : bodies_) script(path);
    for (const auto& [path, codes] : status_) script(path);
  }
  // Holds every answer until release().
  void hold() { service_.hold(); }
  void release() { service_.release(); }
  // Answers nothing until `n` requests are in flight at once (see FakeService).
  void gather(int n) { service_.gather(n); }
  // Requests answered so far (their reply is on its way to the client).
  int answered() const { return service_.answered(); }
  void stop() { service_.stop(); }

  std::string url(const std::string& path) const { return service_.url(path); }
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const auto& s : service_.seen())
      out.push_back({s.path, s.target, s.params, s.header("Cache-Control"), s.header("Pragma")});
    return out;
  }
  std::size_t requests() const { return service_.total(); }
  int max_in_flight() const { return service_.max_in_flight(); }

 private:
  // The scripted replies of `path` from its bodies and statuses: a 200
  // without a body is a 404. Called with the mutex held.
  void script(const std::string& path) {
    const auto& bodies = bodies_[path];
    const auto& codes = status_[path];
    std::vector<testkit::FakeReply> replies;
    for (std::size_t n = 0; n < std::max({bodies.size(), codes.size(), std::size_t{1}}); ++n) {
      testkit::FakeReply r;
      r.content_type = "application/octet-stream";
      r.delay = delay_;
      if (!codes.empty()) r.status = codes[std::min(n, codes.size() - 1)];
      if (!bodies.empty()) {
        r.body = bodies[std::min(n, bodies.size() - 1)];
      } else if (r.status == 200) {
        r.status = 404;
      }
      replies.push_back(std::move(r));
    }
    service_.replies(path, std::move(replies));
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> bodies_;
  std::map<std::string, std::vector<int>> status_;
  std::chrono::milliseconds delay_{0};
  testkit::FakeService service_;
};

// A server on 127.0.0.1 whose every answer goes on and on
// (testkit::set_endless_content); `served` counts the bytes handed out.
class EndlessFileServer {
 public:
  EndlessFileServer() {
    server_.server().Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
      testkit::set_endless_content(res, served_);
    });
    server_.start();
  }
  std::string url(const std::string& path) const { return server_.base_url() + path; }
  std::uint64_t served() const { return served_.load(); }

 private:
  testkit::FakeHttpServer server_;
  std::atomic<std::uint64_t> served_{0};
};

}  // namespace install::test_support
