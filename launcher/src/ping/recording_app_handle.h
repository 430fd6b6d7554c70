/*
 * Keeps each event in one list under a mutex, so background threads may send while a test reads.
 * Events for a single window go to the same list as those for all. Posted work runs at once in the
 * calling thread, so nothing has to drive an event loop. Window calls report false, and the tray
 * and restart calls return an error text.
 */
#pragma once

// Test helper: an application handle without windows that records every
// event sent through it. Header only; used by the tests of the modules that
// send events from background work.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "webshell/app_handle.h"

namespace ping::testing {

class RecordingAppHandle final : public webshell::AppHandle {
 public:
  struct Event {
    std::string name;
    webshell::Json payload;
  };

  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // sending.
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Payloads come in the order they were sent; a name that never occurred gives an empty list.
  std::vector<webshell::Json> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<webshell::Json> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

  bool emit(std::string_view event, const webshell::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    return true;
  }
  // The target window is not recorded. emit takes the lock itself, and the mutex is not recursive,
  // so it must not be held here.
  bool emit_to(std::string_view, std::string_view event, const webshell::Json& payload) override {
    return emit(event, payload);
  }
  // Runs the work before returning and without holding the lock, so the work may send events
  // itself.
  bool post(std::function<void()> work) override {
    work();
    return true;
  }
  // True on every thread, in line with post, which never changes threads.
  bool on_ui_thread() const override { return true; }
  bool window_exists(std::string_view) override { return false; }
  bool show(std::string_view) override { return false; }
  bool hide(std::string_view) override { return false; }
  bool focus(std::string_view) override { return false; }
  bool close(std::string_view) override { return false; }
  bool minimize(std::string_view) override { return false; }
  bool unminimize(std::string_view) override { return false; }
  bool toggle_maximize(std::string_view) override { return false; }
  bool set_always_on_top(std::string_view, bool) override { return false; }
  bool set_resizable(std::string_view, bool) override { return false; }
  bool set_position(std::string_view, double, double) override { return false; }
  bool set_size(std::string_view, double, double) override { return false; }
  bool set_min_size(std::string_view, double, double) override { return false; }
  std::optional<webshell::WindowGeometry> geometry(std::string_view) override { return std::nullopt; }
  void pick_folder(std::string_view, std::string,
                   std::function<void(std::optional<std::string>)> done) override {
    // Calls back before pick_folder returns, with no folder chosen.
    done(std::nullopt);
  }
  std::expected<void, std::string> create_tray(webshell::TraySpec) override {
    return std::unexpected(std::string("geen tray in tests"));
  }
  bool exit(int) override { return false; }
  // Really ends the test process.
  [[noreturn]] void exit_now(int code) override { std::exit(code); }
  std::expected<void, std::string> restart() override {
    return std::unexpected(std::string("geen herstart in tests"));
  }
  void set_restart_args(std::vector<std::string>) override {}
  void set_invoke_handler(webshell::InvokeHandler) override {}

 protected:
  bool manage_any(std::type_index, std::shared_ptr<void>) override { return false; }
  // No state is kept, so a look-up finds nothing.
  std::shared_ptr<void> state_any(std::type_index) override { return nullptr; }

 private:
  // Mutable because the const readers lock it too.
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace ping::testing
