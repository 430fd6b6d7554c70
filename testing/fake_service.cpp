/*
 * Answers HTTP requests from a script the test sets up: the constructor sends five methods on
 * every path to handle(), which picks a route key, records the request, finds the reply and hook
 * for that key, and then answers. Test and server threads share the script, the log and the
 * counters under mutex_. Both waits in handle() sleep on released_.
 */
#include "testing/fake_service.h"

#include <algorithm>
#include <thread>

#include "testing/eventually.h"

namespace testkit {

std::string SeenRequest::header(const std::string& name) const {
  // httplib keeps header names case-insensitively.
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

FakeService::FakeService(FakeReply unscripted) : unscripted_(std::move(unscripted)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.server().Get(".*", handler);
  server_.server().Post(".*", handler);
  server_.server().Put(".*", handler);
  server_.server().Patch(".*", handler);
  server_.server().Delete(".*", handler);
  server_.start();
}

FakeService::~FakeService() { stop(); }

void FakeService::stop() {
  // Comes first: a handler still waiting for held_ to clear would never return, and the server's
  // stop has to join its thread.
  release();
  server_.stop();
}

void FakeService::forget() {
  std::lock_guard lock(mutex_);
  // Scripts, hooks and the in-flight and answered counters stay, so a scripted list starts again
  // at its first entry.
  seen_.clear();
  attempts_.clear();
}

void FakeService::route_by(std::function<std::string(const httplib::Request&)> key_of) {
  std::lock_guard lock(mutex_);
  key_of_ = std::move(key_of);
}

void FakeService::replies(const std::string& path, std::vector<FakeReply> list) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(list);
}

void FakeService::before(const std::string& path, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hooks_[path] = std::move(hook);
}

void FakeService::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeService::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

void FakeService::gather(int n) {
  std::lock_guard lock(mutex_);
  gather_ = n;
}

std::vector<SeenRequest> FakeService::seen(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<SeenRequest> out;
  for (const auto& s : seen_)
    if (path.empty() || s.route == path) out.push_back(s);
  return out;
}

std::size_t FakeService::count(const std::string& path) const { return seen(path).size(); }

std::size_t FakeService::total() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

int FakeService::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

int FakeService::max_in_flight() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

void FakeService::handle(const httplib::Request& req, httplib::Response& res) {
  FakeReply reply;
  std::function<void()> hook;
  {
    std::unique_lock lock(mutex_);
    max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    released_.notify_all();
    // Tests the peak, not the current count: after gather(3) on a fresh service two requests wait,
    // the third lifts the peak to 3, and later ones pass straight through. A timeout is no error;
    // the request is answered anyway.
    released_.wait_for(lock, kHangGuard, [&] { return max_in_flight_ >= gather_; });
    const std::string key = key_of_ ? key_of_(req) : req.path;
    SeenRequest seen{key, req.method, req.path, req.target, req.body, req.headers, {}};
    for (const auto& [k, v] : req.params) seen.params[k] = v;
    seen_.push_back(std::move(seen));
    const std::size_t attempt = attempts_[key]++;
    if (auto it = replies_.find(key); it != replies_.end() && !it->second.empty()) {
      // With two replies listed, attempts 0, 1 and 2 get entries 0, 1 and 1.
      reply = it->second[std::min(attempt, it->second.size() - 1)];
    } else {
      reply = unscripted_;
    }
    if (auto it = hooks_.find(key); it != hooks_.end()) hook = it->second;
  }
  // Runs from a copy and without the lock, so a hook may call methods such as hold() or seen(),
  // which lock mutex_ themselves.
  if (hook) hook();
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  {
    std::unique_lock lock(mutex_);
    // Checked after the hook and the delay, so a hold() made during either still catches this
    // request.
    released_.wait(lock, [&] { return !held_; });
    --in_flight_;
    ++answered_;
  }
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (reply.cut) {
    set_cut_off_content(res, reply.body, reply.content_type);
  } else if (!reply.body.empty() || reply.status != 204) {
    res.set_content(reply.body, reply.content_type);
  }
}

}  // namespace testkit
