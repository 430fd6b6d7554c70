#pragma once

// The GTK/WebKitGTK implementation of AppHandle. Internal to webshell_gtk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "base/result/result.h"
#include "webshell/core/framework_calls.h"
#include "webshell/core/page_clock.h"
#include "webshell/core/single_instance.h"
#include "webshell/gtk/app.h"

namespace webshell {

class GtkApp final : public AppHandle {
 public:
  GtkApp(AppContext context, AppOptions options);
  ~GtkApp() override;

  base::Result<int> run();

  bool emit(std::string_view event, const Json& payload) override;
  bool emit_to(std::string_view window, std::string_view event, const Json& payload) override;
  bool post(std::function<void()> work) override;
  bool on_ui_thread() const override;
  bool window_exists(std::string_view window) override;
  bool show(std::string_view window) override;
  bool hide(std::string_view window) override;
  bool focus(std::string_view window) override;
  bool close(std::string_view window) override;
  bool minimize(std::string_view window) override;
  bool unminimize(std::string_view window) override;
  bool toggle_maximize(std::string_view window) override;
  bool set_always_on_top(std::string_view window, bool on) override;
  bool set_resizable(std::string_view window, bool on) override;
  bool set_position(std::string_view window, double x, double y) override;
  bool set_size(std::string_view window, double width, double height) override;
  bool set_min_size(std::string_view window, double width, double height) override;
  std::optional<WindowGeometry> geometry(std::string_view window) override;
  std::optional<WorkArea> monitor_work_area(std::string_view window) override;
  void pick_folder(std::string_view window, std::string title,
                   std::function<void(std::optional<std::string>)> done) override;
  base::Result<void> create_tray(TrayConfig config) override;
  bool exit(int code) override;
  [[noreturn]] void exit_now(int code) override;
  base::Result<void> restart() override;
  void set_restart_args(std::vector<std::string> args) override;
  void set_invoke_handler(InvokeHandler handler) override;

  struct Window {
    GtkApp* app = nullptr;
    WindowConfig config;
    GtkWidget* window = nullptr;
    GtkWidget* frame = nullptr;  // event box around the view; its margin holds the resize grips
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    guint last_button = 0;
    double last_x_root = 0, last_y_root = 0;
    guint32 last_time = 0;
    bool always_on_top = false;
    // The size last asked for by set_size, until the window has it.
    std::optional<std::pair<int, int>> asked_size;
    // A position asked for before the first map, asked for again once mapped:
    // a window manager may place a new window by its own rules.
    std::optional<std::pair<int, int>> position_after_map;

    // The page's life (page_life.cpp), on the app's page clock: how often
    // it has been loaded, whether (and since when) the current load has made
    // its ready call, the watch for that (its wake-up) with its current time
    // limit, and how often the page has been lost since it last loaded fine.
    std::uint32_t page_load = 0;
    bool ready = false;
    PageClock::Duration ready_at{0};
    std::uint64_t ready_timer = 0;
    double ready_within = 0;  // seconds
    int losses_in_row = 0;
    bool given_up = false;
    // Set while a stuck web process of this page is being ended on purpose.
    bool ending_stuck_process = false;
    // The watch of a ready page's web process: its next wake-up, the ping
    // not answered yet (its number, and when it went: none when none is
    // out), since when WebKit finds the process unresponsive (none while it
    // does not), and what cancels the pings when the window goes.
    std::uint64_t alive_timer = 0;
    std::uint64_t ping_number = 0;
    std::optional<PageClock::Duration> ping_sent;
    std::optional<PageClock::Duration> unresponsive_since;
    GCancellable* pings = nullptr;
    // The address the page last showed (with its part after "#"); a lost
    // web process leaves the view's own address empty.
    std::string shown_uri;
  };

  // Called from the GTK signal handlers (UI thread).
  void on_bridge_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_window_destroyed(Window& window);
  bool start_dragging(std::string_view label);
  bool loop_running();
  void trace_point(const char* what);
  void trace_window(const Window& w, const std::string& what);
  bool tracing() const { return trace_; }
  void serve_request(WebKitURISchemeRequest* request);
  // The page of `w` is gone or stuck (`why` says how, for the log). True:
  // load it again; false when it was lost three times in a row (the player
  // is told how to go on) or the loop has ended.
  bool page_lost(Window& w, std::string_view why);
  // The page of `w` is stuck (`why` says how): unless it was lost too often,
  // its web process is ended and the page loaded again.
  void end_stuck_page(Window& w, std::string_view why);
  // Loads the window's page (again) and watches that it gets ready.
  void load_page(std::string_view label);
  // The page of `w` made a call (`command`); it may be its ready call.
  void page_called(Window& w, std::string_view command);
  // A line for the app's log (a page lost, a single-instance guard that
  // does not work): the log of AppOptions, else standard error.
  void log_line(const std::string& line);
  // What the windows' page lives run on (UI thread only).
  PageClock& page_clock() { return *page_clock_; }

 protected:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) override;
  std::shared_ptr<void> state_any(std::type_index type) override;

 private:
  void create_window(const WindowConfig& config);
  void show_lost_message(Window& w);
  Window* find(std::string_view label);
  // Runs `f(window)` now on the UI thread, or posts it; false when the window
  // is unknown or the loop is gone.
  bool with_window(std::string_view label, std::function<void(Window&)> f,
                   bool always_post = false);
  // Runs `read` with the window on the UI thread (now when called there)
  // and gives its answer; nullopt when the window is unknown, or the loop
  // is gone or does not answer within a few seconds.
  template <class T>
  std::optional<T> read_window(std::string_view label,
                               std::function<std::optional<T>(Window&)> read);
  void quit(int code);
  void cleanup();

  AppContext context_;
  AppOptions options_;
  std::shared_ptr<PageClock> page_clock_;
  FrameworkHooks hooks_;
  std::thread::id ui_thread_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  int exit_code_ = 0;
  bool trace_ = false;
  bool lost_message_shown_ = false;

  std::mutex post_mu_;
  bool running_ = false;

  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;  // UI thread only
  std::mutex labels_mu_;
  std::set<std::string, std::less<>> labels_;

  std::mutex state_mu_;
  std::map<std::type_index, std::shared_ptr<void>> states_;

  std::mutex handler_mu_;
  InvokeHandler handler_;

  std::mutex restart_mu_;
  std::vector<std::string> restart_args_;

  std::unique_ptr<InstanceGuard> guard_;

  struct Tray;
  std::unique_ptr<Tray> tray_;
  std::filesystem::path tray_dir_;
  std::once_flag cleaned_;
};

// Shared by the files of this module.

// True for an address of one of our own pages (the only ones the bridge trusts).
bool is_our_page(const char* uri);
// The address of our page `url` ("index.html", "/splash.html").
std::string page_uri(const std::string& url);
// Serves our page scheme in `context` through `app`'s assets.
void register_page_scheme(WebKitWebContext* context, GtkApp& app);
// Hands the end of the window's web process to its page_lost.
void watch_web_process(GtkApp::Window& w);
// The monotonic clock, waking on the UI thread's loop: the page clock of an
// app whose options give none.
std::shared_ptr<PageClock> monotonic_page_clock();
// Ends every watch of the window's page; the window is going.
void stop_watching_page(GtkApp::Window& w);
// The monotonic clock in nanoseconds, for trace lines.
long long monotonic_ns();

}  // namespace webshell
