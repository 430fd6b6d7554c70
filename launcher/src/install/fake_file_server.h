#pragma once

// Test helper: a file server on 127.0.0.1 that serves given bodies per path
// (a different body per attempt, to send wrong bytes first), answers other
// statuses, can hold each answer a while, and records every request.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_http_server.h"

namespace install::fakes {

class FakeFileServer {
 public:
  struct Seen {
    std::string path;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> params;
    std::string cache_control;
    std::string pragma;
  };

  FakeFileServer() {
    server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const int now = ++in_flight_;
      int seen_max = max_in_flight_.load();
      while (now > seen_max && !max_in_flight_.compare_exchange_weak(seen_max, now)) {
      }
      Seen seen{req.path,
                req.target,
                {},
                req.get_header_value("Cache-Control"),
                req.get_header_value("Pragma")};
      for (const auto& [k, v] : req.params) seen.params[k] = v;
      std::vector<std::string> bodies;
      int status = 200;
      std::size_t attempt = 0;
      {
        std::lock_guard lock(mutex_);
        attempt = count_[req.path]++;
        seen_.push_back(seen);
        if (auto it = bodies_.find(req.path); it != bodies_.end()) bodies = it->second;
        if (auto it = status_.find(req.path); it != status_.end())
          status = it->second[std::min(attempt, it->second.size() - 1)];
      }
      if (const auto ms = delay_ms_.load(); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      {
        std::unique_lock lock(mutex_);
        held_cv_.wait(lock, [&] { return !held_; });
      }
      --in_flight_;
      ++answered_;
      if (bodies.empty() && status == 200) status = 404;
      res.status = status;
      if (!bodies.empty())
        res.set_content(bodies[std::min(attempt, bodies.size() - 1)], "application/octet-stream");
    });
    // Short keep-alive, so stop() does not wait long for idle connections.
    server_.server().set_keep_alive_timeout(1);
    server_.start();
  }

  // Attempt n gets bodies[n], the last one from then on.
  void serve(const std::string& path, std::vector<std::string> bodies) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(bodies);
  }
  void status(const std::string& path, int code) { statuses(path, {code}); }
  // Attempt n gets codes[n], the last one from then on.
  void statuses(const std::string& path, std::vector<int> codes) {
    std::lock_guard lock(mutex_);
    status_[path] = std::move(codes);
  }
  void delay(std::chrono::milliseconds d) { delay_ms_ = d.count(); }
  // Holds every answer until release(), so a test can tell "did not wait for
  // this download" from "was quick enough".
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    held_cv_.notify_all();
  }
  // Requests answered so far (their reply is on its way to the client).
  int answered() const { return answered_.load(); }
  void stop() {
    release();
    server_.stop();
  }
  ~FakeFileServer() { stop(); }

  std::string url(const std::string& path) const { return server_.base_url() + path; }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  int max_in_flight() const { return max_in_flight_.load(); }

 private:
  testing_support::FakeHttpServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> bodies_;
  std::map<std::string, std::vector<int>> status_;
  std::map<std::string, std::size_t> count_;
  std::vector<Seen> seen_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
  std::atomic<long long> delay_ms_{0};
  std::condition_variable held_cv_;
  bool held_ = false;
  std::atomic<int> answered_{0};
};

}  // namespace install::fakes
