/*
 * Stands in for the window system: calls from the code under test change or record plain in-memory
 * state, and a test reads that state back as copies. Window operations pass through request(),
 * which refuses labels not in the window set, while services are kept in a map by type. One
 * non-recursive mutex guards the recorded state, so callbacks run outside it and may call the
 * handle again. CapturedAnswer does the same job for a command's reply: it hands out a Responder
 * and keeps what is delivered through it.
 */
#pragma once

// The one AppHandle for tests of code that talks to the framework: it records
// events and window requests and runs posted work when asked (run_posted), or
// at once when `post_inline` is set. No display. Windows "main" and "splash"
// exist until closed or replaced with set_windows().

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result/result.h"
#include "webshell/app_handle.h"

namespace testkit {

using webshell::AppHandle;
using webshell::InvokeHandler;
using webshell::Json;
using webshell::Responder;
using webshell::TrayConfig;
using webshell::WindowGeometry;
using webshell::WorkArea;

class FakeAppHandle : public AppHandle {
 public:
  struct Event {
    std::string window;  // empty: every window
    std::string name;
    Json payload;
  };

  FakeAppHandle() : windows_{"main", "splash"} {}

  // --- what tests read ---
  std::vector<Event> events() {
    // The copy is made under the lock, so a test can walk through it while other threads go on
    // emitting.
    std::lock_guard lock(mu_);
    return events_;
  }
  // The payloads of one event, in the order sent.
  std::vector<Json> payloads(std::string_view name) {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  // Window requests in order, e.g. "show main", "close splash".
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::optional<int> exit_code() {
    std::lock_guard lock(mu_);
    return exit_code_;
  }
  int restarts() {
    std::lock_guard lock(mu_);
    return restarts_;
  }
  // Posted work waiting for run_posted().
  std::size_t posted_count() {
    std::lock_guard lock(mu_);
    return posted_.size();
  }
  // Runs the posted work queued so far (as the UI thread would).
  void run_posted() {
    // The queue is swapped out under the lock and run without it, because work may emit or post
    // and would otherwise deadlock on mu_. Work posted meanwhile waits for the next call: with two
    // queued and the first posting a third, two run and posted_count() is then 1.
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mu_);
      work.swap(posted_);
    }
    for (auto& w : work) w();
  }
  // Replaces the whole set without recording a request; geometry set earlier for a label stays.
  void set_windows(std::set<std::string> labels) {
    std::lock_guard lock(mu_);
    windows_ = std::move(labels);
  }
  std::optional<TrayConfig> tray() {
    std::lock_guard lock(mu_);
    return tray_;
  }
  // This text, tray_error and picked_folder are set by the test directly, without mu_, so set them
  // before another thread uses the handle.
  std::string restart_error = "Herstarten is mislukt.";
  std::optional<std::string> tray_error;

  // --- AppHandle ---
  bool emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    // The window set is not consulted: the event is recorded once, with an empty label, even when
    // no window exists.
    events_.push_back({"", std::string(event), payload});
    return true;
  }
  bool emit_to(std::string_view window, std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    // An event for a missing window leaves no record; the false return is the only sign of it.
    if (!windows_.contains(std::string(window))) return false;
    events_.push_back({std::string(window), std::string(event), payload});
    return true;
  }
  bool post(std::function<void()> work) override {
    // Runs before mu_ is taken, so the work can call back into the handle. It has finished by the
    // time post() returns.
    if (post_inline) {
      work();
      return true;
    }
    std::lock_guard lock(mu_);
    posted_.push_back(std::move(work));
    return true;
  }
  // Posted work runs at once on the caller's thread instead of waiting for run_posted().
  std::atomic<bool> post_inline{false};
  // Every thread counts as the UI thread here, so code that asks takes its direct path whatever
  // thread it is on.
  bool on_ui_thread() const override { return true; }
  bool window_exists(std::string_view window) override {
    std::lock_guard lock(mu_);
    return windows_.contains(std::string(window));
  }
  bool show(std::string_view w) override { return request("show", w); }
  bool hide(std::string_view w) override { return request("hide", w); }
  bool focus(std::string_view w) override { return request("focus", w); }
  bool close(std::string_view w) override {
    // request() takes and releases mu_ itself, so the lock can only be taken after it. Closing the
    // same window a second time returns false and records nothing.
    bool ok = request("close", w);
    std::lock_guard lock(mu_);
    windows_.erase(std::string(w));
    return ok;
  }
  bool minimize(std::string_view w) override { return request("minimize", w); }
  bool unminimize(std::string_view w) override { return request("unminimize", w); }
  bool toggle_maximize(std::string_view w) override { return request("toggle_maximize", w); }
  bool set_always_on_top(std::string_view w, bool on) override {
    return request(on ? "always_on_top_on" : "always_on_top_off", w);
  }
  bool set_resizable(std::string_view w, bool on) override {
    return request(on ? "resizable_on" : "resizable_off", w);
  }
  bool set_position(std::string_view w, double x, double y) override {
    // The casts cut towards zero: x 10.9 and y -3.7 for "main" are recorded as "position 10,-3
    // main".
    return request("position " + std::to_string(static_cast<long>(x)) + "," +
                       std::to_string(static_cast<long>(y)),
                   w);
  }
  bool set_size(std::string_view w, double width, double height) override {
    // Fractions are cut here too: 800.5 by 600 for "main" reads "size 800x600 main".
    return request("size " + std::to_string(static_cast<long>(width)) + "x" +
                       std::to_string(static_cast<long>(height)),
                   w);
  }
  bool set_min_size(std::string_view w, double width, double height) override {
    return request("min_size " + std::to_string(static_cast<long>(width)) + "x" +
                       std::to_string(static_cast<long>(height)),
                   w);
  }
  std::optional<WindowGeometry> geometry(std::string_view w) override {
    // window_exists() locks mu_ itself, so it has to be called before the lock below.
    if (!window_exists(w) || queries_fail) return std::nullopt;
    std::lock_guard lock(mu_);
    // A window that exists but was never given a geometry gets a default WindowGeometry, not
    // nullopt.
    return geometry_[std::string(w)];
  }
  void set_geometry(const std::string& w, WindowGeometry g) {
    std::lock_guard lock(mu_);
    geometry_[w] = std::move(g);
  }
  std::optional<WorkArea> monitor_work_area(std::string_view w) override {
    if (!window_exists(w) || queries_fail) return std::nullopt;
    std::lock_guard lock(mu_);
    return work_area_;
  }
  // The work area every window's monitor reports; nullopt (the default):
  // the window is on no monitor.
  void set_work_area(std::optional<WorkArea> area) {
    std::lock_guard lock(mu_);
    work_area_ = area;
  }
  // The window queries (geometry, work area) fail, as for a window the
  // system no longer answers for.
  std::atomic<bool> queries_fail{false};
  void pick_folder(std::string_view, std::string,
                   std::function<void(std::optional<std::string>)> done) override {
    // Answers before pick_folder() returns, on the caller's thread and without mu_. While
    // picked_folder is unset the callback receives nullopt.
    done(picked_folder);
  }
  std::optional<std::string> picked_folder;
  base::Result<void> create_tray(TrayConfig desc) override {
    // A refused tray leaves tray() as it was.
    if (tray_error) return base::fail(base::ErrorKind::other, *tray_error);
    std::lock_guard lock(mu_);
    tray_ = std::move(desc);
    return {};
  }
  bool exit(int code) override {
    std::lock_guard lock(mu_);
    // Only notes the code, and the test program runs on; a later call replaces the earlier code.
    exit_code_ = code;
    return true;
  }
  // Unlike exit(), this really ends the process, without destructors or atexit handlers, so a test
  // can call it only in a process it can afford to lose.
  [[noreturn]] void exit_now(int code) override { std::_Exit(code); }
  base::Result<void> restart() override {
    std::lock_guard lock(mu_);
    // Counts the attempt and then fails every time with restart_error, so the caller goes on into
    // its failure path.
    ++restarts_;
    return base::fail(base::ErrorKind::other, restart_error);
  }
  void set_restart_args(std::vector<std::string> args) override {
    std::lock_guard lock(mu_);
    restart_args_ = std::move(args);
  }
  void set_invoke_handler(InvokeHandler handler) override {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }

 protected:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) override {
    std::lock_guard lock(mu_);
    // The first value of a type stays: emplace() leaves the map alone for a second one and the
    // call returns false.
    return states_.emplace(type, std::move(value)).second;
  }
  std::shared_ptr<void> state_any(std::type_index type) override {
    std::lock_guard lock(mu_);
    auto it = states_.find(type);
    // Null tells the caller that nothing of this type was registered.
    return it == states_.end() ? nullptr : it->second;
  }

 private:
  // Looks up the window and records the request under one lock, so the order in requests_ is the
  // order in which calls got through. The entry is the operation, a space and the label, as in
  // "show main".
  bool request(std::string what, std::string_view window) {
    std::lock_guard lock(mu_);
    if (!windows_.contains(std::string(window))) return false;
    requests_.push_back(what + " " + std::string(window));
    return true;
  }

  // Guards the private fields below. It is not recursive: a method holding it must not call
  // request(), window_exists() or a caller's function.
  std::mutex mu_;
  std::set<std::string> windows_;
  std::vector<Event> events_;
  std::vector<std::string> requests_;
  std::deque<std::function<void()>> posted_;
  std::map<std::string, WindowGeometry> geometry_;
  std::optional<WorkArea> work_area_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::optional<int> exit_code_;
  std::optional<TrayConfig> tray_;
  int restarts_ = 0;
  std::vector<std::string> restart_args_;
  InvokeHandler handler_;
};

// A responder whose answer the test can read.
struct CapturedAnswer {
  // Has a mutex of its own, since the answer may arrive on another thread than the one that reads
  // it. Copies of a CapturedAnswer share one Channel and so see the same answer.
  struct Channel : Responder::Channel {
    std::mutex mu;
    std::optional<std::pair<bool, std::string>> answer;
    std::optional<base::Error> failure;
    // Counts deliveries, so a test can tell a command that answered twice, although only the last
    // answer is kept.
    int count = 0;
    void deliver(base::Result<std::string> result) override {
      std::lock_guard lock(mu);
      ++count;
      if (result) {
        answer = {true, std::move(*result)};
      } else {
        // The text is taken before the error is moved into failure on the next line; the other way
        // round it would be read from a moved-from error.
        answer = {false, result.error().text()};
        failure = std::move(result.error());
      }
    }
  };
  std::shared_ptr<Channel> channel = std::make_shared<Channel>();
  Responder responder() const { return Responder(channel); }
  std::optional<std::pair<bool, std::string>> get() const {
    std::lock_guard lock(channel->mu);
    return channel->answer;
  }
  int count() const {
    std::lock_guard lock(channel->mu);
    return channel->count;
  }
  // The kind of the failure answered (other when none was, or it succeeded).
  base::ErrorKind kind() const {
    std::lock_guard lock(channel->mu);
    return channel->failure ? channel->failure->kind() : base::ErrorKind::other;
  }
  // The failure answered, if one was.
  std::optional<base::Error> failure() const {
    std::lock_guard lock(channel->mu);
    return channel->failure;
  }
};

}  // namespace testkit
