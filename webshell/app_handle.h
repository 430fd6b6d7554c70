#pragma once

// The framework as the launcher's modules see it. Nothing here pulls in GTK or
// WebKit, so command bodies that need windows, events or the UI thread can be
// built and tested without a display (tests use a fake AppHandle).
//
// Threads: every member of AppHandle may be called from any thread. Window
// requests are carried out at once when the caller is on the UI thread and are
// posted to it otherwise ("close" and "exit" are always posted). Once the event
// loop has ended, requests do nothing and report false.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/result/result.h"

namespace webshell {

using Json = nlohmann::ordered_json;

// The one-shot answer channel of a page call. Copies share one channel; the
// first answer wins and later ones are ignored. It may be used from any thread;
// the page receives the answer on the UI thread. When the last copy goes away
// unanswered, the page's call is rejected with kNoAnswerText so no promise
// hangs (a restart replaces the process before that matters).
class Responder {
 public:
  struct Channel {
    virtual ~Channel() = default;
    // The JSON text of the value, or the failure.
    virtual void deliver(base::Result<std::string> answer) = 0;
  };

  Responder() = default;
  explicit Responder(std::shared_ptr<Channel> channel)
      : state_(std::make_shared<State>(std::move(channel))) {}

  void resolve(const Json& value) const { send(value.dump()); }
  void reject(const base::Error& error) const { send(base::fail(error)); }
  // Answers with either the value or the error text.
  void answer(const base::Result<Json>& result) const {
    if (result) {
      resolve(*result);
    } else {
      reject(result.error());
    }
  }
  bool answered() const { return !state_ || state_->done.load(); }

  static constexpr std::string_view kNoAnswerText = "Het commando gaf geen antwoord.";

 private:
  struct State {
    explicit State(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
    ~State() {
      if (!done.exchange(true) && channel)
        channel->deliver(base::fail(base::ErrorKind::other, std::string(kNoAnswerText)));
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    std::shared_ptr<Channel> channel;
    std::atomic<bool> done{false};
  };

  void send(base::Result<std::string> answer) const {
    if (state_ && state_->channel && !state_->done.exchange(true))
      state_->channel->deliver(std::move(answer));
  }

  std::shared_ptr<State> state_;
};

// One call of a page: `invoke(command, args)` in the page's script.
struct InvokeCall {
  std::string command;
  // The named arguments: a JSON object (an empty object when the page gave
  // none). When the page passed raw bytes instead, `bytes_payload` is true,
  // `bytes` holds them and `args` is null.
  Json args = Json::object();
  bool bytes_payload = false;
  std::vector<std::uint8_t> bytes;
  // Label of the window whose page made the call ("main", "splash").
  std::string window;
  // Which load of that window's page made the call: 1 the first; one more
  // each time the framework loaded the page again after it was lost.
  std::uint32_t page_load = 1;
  Responder respond;
};

struct WindowGeometry {
  // Logical pixels: outer position, inner (content) size.
  double x = 0, y = 0, width = 0, height = 0;
  double scale_factor = 1;
  bool visible = false, minimized = false, maximized = false, focused = false;
  bool resizable = false, decorated = false, always_on_top = false;
  std::string title;
};

// The part of a monitor that windows may use (without panels and docks),
// logical pixels.
struct WorkArea {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WorkArea&) const = default;
};

struct TrayItem {
  std::string id;     // reported to on_menu
  std::string label;  // shown text
};

class AppHandle;
using AppHandlePtr = std::shared_ptr<AppHandle>;

struct TrayConfig {
  std::string id;       // "main"
  std::string tooltip;  // the indicator's title
  std::vector<TrayItem> items;
  // Called on the UI thread with the id of the chosen item.
  std::function<void(const AppHandlePtr&, const std::string& item_id)> on_menu;
};

// The command handler: returns true when it recognised the command (it then
// answers through call.respond, now or later from any thread) and false
// otherwise (the framework answers "Command <name> not found").
using InvokeHandler = std::function<bool(const AppHandlePtr& app, InvokeCall call)>;

// Called in the running launcher when a second start hands over its
// arguments (program path first) and working folder. Runs on the UI thread.
using SecondInstanceHandler =
    std::function<void(const AppHandlePtr& app, std::vector<std::string> args, std::string cwd)>;

class AppHandle : public std::enable_shared_from_this<AppHandle> {
 public:
  virtual ~AppHandle() = default;

  // Events to the pages: `listen(event, handler)` handlers receive `payload`.
  virtual bool emit(std::string_view event, const Json& payload) = 0;  // every window
  virtual bool emit_to(std::string_view window, std::string_view event, const Json& payload) = 0;

  // Runs `work` on the UI thread, later (never inline). False when the loop is gone.
  virtual bool post(std::function<void()> work) = 0;
  virtual bool on_ui_thread() const = 0;

  // Windows by label. False: no such window or the loop is gone.
  virtual bool window_exists(std::string_view window) = 0;
  virtual bool show(std::string_view window) = 0;
  virtual bool hide(std::string_view window) = 0;
  virtual bool focus(std::string_view window) = 0;  // also raises/presents
  virtual bool close(std::string_view window) = 0;  // always posted
  virtual bool minimize(std::string_view window) = 0;
  virtual bool unminimize(std::string_view window) = 0;
  virtual bool toggle_maximize(std::string_view window) = 0;
  virtual bool set_always_on_top(std::string_view window, bool on) = 0;
  virtual bool set_resizable(std::string_view window, bool on) = 0;
  virtual bool set_position(std::string_view window, double x, double y) = 0;
  virtual bool set_size(std::string_view window, double width, double height) = 0;
  virtual bool set_min_size(std::string_view window, double width, double height) = 0;
  // Reads the window's state (waits for the UI thread when called elsewhere).
  virtual std::optional<WindowGeometry> geometry(std::string_view window) = 0;
  // The work area of the monitor the window is on (waits like geometry).
  // nullopt: no such window, no monitor, or the loop is gone.
  virtual std::optional<WorkArea> monitor_work_area(std::string_view window) = 0;

  // Folder chooser (GTK's own, modal to `window`); `done` gets the chosen
  // path or nullopt when cancelled. Runs on the UI thread; `done` is called there.
  virtual void pick_folder(std::string_view window, std::string title,
                           std::function<void(std::optional<std::string>)> done) = 0;

  // Tray icon with menu. Error text when it cannot be made (no icon, no tray
  // support); the launcher then runs on without it.
  virtual base::Result<void> create_tray(TrayConfig config) = 0;

  // Asks the event loop to end; run() then returns `code`. False when the loop
  // is gone (the caller may then use exit_now).
  virtual bool exit(int code) = 0;
  // Clean-up (single-instance socket, tray) then ends the process with `code`.
  [[noreturn]] virtual void exit_now(int code) = 0;
  // Clean-up, then replaces the process with /proc/self/exe and the argument
  // list given to the framework at start (see set_restart_args). Returns only
  // on failure, with the error text.
  virtual base::Result<void> restart() = 0;
  // The argument list (program path first) that restart() passes on.
  virtual void set_restart_args(std::vector<std::string> args) = 0;

  // The command handler; until one is set every call is "not found".
  virtual void set_invoke_handler(InvokeHandler handler) = 0;

  // Managed state, one value per type, registered once: a second manage() of
  // the same type keeps the first value and returns false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

 protected:
  virtual bool manage_any(std::type_index type, std::shared_ptr<void> value) = 0;
  virtual std::shared_ptr<void> state_any(std::type_index type) = 0;
};

}  // namespace webshell
