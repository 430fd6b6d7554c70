// A window's page over its life: loading it, noticing that it is gone (its
// web process ended: a crash, the memory limit, a kill) or stuck (it never
// made its ready call, or its web process stopped answering once it was
// ready), loading it again, and after three losses in a row a native message
// with the way out instead of loading it for ever.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "webshell/core/web_process.h"
#include "webshell/gtk/gtk_app.h"

namespace webshell {
namespace {

using Duration = PageClock::Duration;

// A page lost this often in a row is not loaded again.
constexpr int kLossesToGiveUp = 3;
// The web process is asked this many times within its time to answer.
constexpr int kPingsPerLimit = 10;

constexpr const char* kLostTitle = "Het venster van de launcher werkt niet meer";
constexpr const char* kLostText =
    "Het venster is drie keer achter elkaar weggevallen en kan niet meer worden getoond. "
    "Start de launcher opnieuw om verder te gaan. Blijft dit gebeuren, start dan je computer "
    "opnieuw op.";
constexpr const char* kRestartLabel = "Launcher opnieuw starten";
constexpr const char* kQuitLabel = "Afsluiten";

Duration span(double seconds) { return Duration(std::llround(seconds * 1000)); }

// The monotonic clock, with its wake-ups as GLib timeouts on the UI thread.
class MonotonicPageClock final : public PageClock {
 public:
  Duration now() const override { return Duration(g_get_monotonic_time() / 1000); }
  std::uint64_t wake_after(Duration after, std::function<void()> wake) override {
    using Wake = std::function<void()>;
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<Duration::rep>(0, after.count())),
        +[](gpointer data) {
          (*static_cast<Wake*>(data))();
          return gboolean(G_SOURCE_REMOVE);
        },
        new Wake(std::move(wake)), +[](gpointer data) { delete static_cast<Wake*>(data); });
  }
  void cancel(std::uint64_t id) override {
    if (id) g_source_remove(static_cast<guint>(id));
  }
};

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "webproces weggevallen";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "webproces over zijn geheugengrens";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "webproces beëindigd";
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  w->app->trace_window(*w, "web-process-terminated");
  // Our own end of a stuck process: that loss is counted and its load is on the way.
  if (w->ending_stuck_process && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (!w->app->page_lost(*w, termination_text(reason))) return;
  // Loaded once WebKit's own signal has returned.
  w->app->post([app = w->app, label = w->config.label] { app->load_page(label); });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // In the order of WebKitLoadEvent.
  static constexpr const char* kSteps[] = {"load-started", "load-redirected", "load-committed",
                                           "load-finished"};
  auto* w = static_cast<GtkApp::Window*>(data);
  if (static_cast<std::size_t>(event) < std::size(kSteps)) w->app->trace_window(*w, kSteps[event]);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  w->app->trace_window(
      *w, std::string("load-failed ") + (uri ? uri : "") + " " + (error ? error->message : ""));
  return FALSE;
}

// WebKit's own view of the process: it only looks while it waits on the
// process itself (input, a load), so an idle page is watched by our pings.
void on_responsive_changed(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  const bool responsive = webkit_web_view_get_is_web_process_responsive(w->view);
  w->app->trace_window(*w, responsive ? "web-process-responsive" : "web-process-unresponsive");
  if (responsive)
    w->unresponsive_since.reset();
  else if (!w->unresponsive_since)
    w->unresponsive_since = w->app->page_clock().now();
}

void on_ready_due(GtkApp::Window& w) {
  w.ready_timer = 0;
  char why[96];
  std::snprintf(why, sizeof why, "pagina niet klaar binnen %.0f s", w.ready_within);
  // A machine this busy may need longer next time.
  w.ready_within *= 2;
  w.app->end_stuck_page(w, why);
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && *uri) static_cast<GtkApp::Window*>(data)->shown_uri = uri;
}

void stop_ready_watch(GtkApp::Window& w) {
  w.app->page_clock().cancel(std::exchange(w.ready_timer, 0));
}

struct Ping {
  GtkApp::Window* window;
  std::uint64_t number;
};

void on_ping_answered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Ping> ping(static_cast<Ping*>(data));
  GError* error = nullptr;
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  if (cancelled) return;  // the window is gone
  // Any answer, an error too, came back through a process that runs.
  if (ping->number == ping->window->ping_number) ping->window->ping_sent.reset();
}

void send_ping(GtkApp::Window& w) {
  w.ping_sent = w.app->page_clock().now();
  webkit_web_view_evaluate_javascript(w.view, "0", -1, nullptr, nullptr, w.pings, on_ping_answered,
                                      new Ping{&w, ++w.ping_number});
}

Duration ping_interval(const GtkApp::Window& w) {
  return std::max(Duration(50), span(*w.config.unresponsive_within) / kPingsPerLimit);
}

void on_alive_tick(GtkApp::Window& w) {
  w.alive_timer = 0;
  const double limit = *w.config.unresponsive_within;
  std::optional<Duration> since;
  for (const auto& t : {w.ping_sent, w.unresponsive_since}) {
    if (t && (!since || *t < *since)) since = t;
  }
  if (since && w.app->page_clock().now() - *since >= span(limit)) {
    char why[96];
    std::snprintf(why, sizeof why, "webproces reageert al %.0f s niet", limit);
    w.app->end_stuck_page(w, why);
    return;
  }
  if (!w.ping_sent) send_ping(w);
  w.alive_timer = w.app->page_clock().wake_after(ping_interval(w), [&w] { on_alive_tick(w); });
}

void start_alive_watch(GtkApp::Window& w) {
  if (!w.config.unresponsive_within || w.alive_timer) return;
  w.alive_timer = w.app->page_clock().wake_after(ping_interval(w), [&w] { on_alive_tick(w); });
  // A view that WebKit found unresponsive before is given its full time from here.
  w.unresponsive_since = webkit_web_view_get_is_web_process_responsive(w.view)
                             ? std::nullopt
                             : std::optional(w.app->page_clock().now());
  send_ping(w);
}

void stop_alive_watch(GtkApp::Window& w) {
  w.app->page_clock().cancel(std::exchange(w.alive_timer, 0));
  w.ping_sent.reset();
  ++w.ping_number;  // an answer still on its way belongs to no watch
}

// Lets every stopped web process of ours run on, so that one WebKit was
// still starting when it was told to end can do so (see web_process.h).
void resume_stopped_web_processes(GtkApp& app, const std::string& label) {
  for (const auto& process : StoppedWebProcess::below_us(kWebProcessName)) {
    if (process.resume()) {
      app.log_line("venster " + label + ": webproces " + std::to_string(process.pid()) +
                   " stond stil: voortgezet, zodat het kan eindigen");
    }
  }
}

}  // namespace

void watch_web_process(GtkApp::Window& w) {
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   &w);
  g_signal_connect(w.view, "notify::uri", G_CALLBACK(on_uri_changed), &w);
  if (w.app->tracing()) {
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
    g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
  }
  w.ready_within = w.config.ready_within.value_or(0);
  w.pings = g_cancellable_new();
}

void stop_watching_page(GtkApp::Window& w) {
  stop_ready_watch(w);
  stop_alive_watch(w);
  if (w.pings) {
    // Pings on their way then find no window to answer to.
    g_cancellable_cancel(w.pings);
    g_object_unref(w.pings);
    w.pings = nullptr;
  }
}

void GtkApp::load_page(std::string_view label) {
  Window* found = find(label);
  if (!found) return;
  Window& w = *found;
  ++w.page_load;
  w.ready = false;
  stop_ready_watch(w);
  stop_alive_watch(w);
  if (w.ready_within > 0) {
    w.ready_timer = page_clock().wake_after(span(w.ready_within), [&w] { on_ready_due(w); });
  }
  // A page loaded again opens where the player was: the window's own page
  // with the part after "#" that its routes keep.
  const std::string own = page_uri(w.config.url);
  const bool same_page = w.shown_uri.starts_with(own + "#");
  webkit_web_view_load_uri(w.view, same_page ? w.shown_uri.c_str() : own.c_str());
}

void GtkApp::page_called(Window& w, std::string_view command) {
  if (w.ready || (!w.config.ready_call.empty() && command != w.config.ready_call)) return;
  w.ready = true;
  w.ready_at = page_clock().now();
  stop_ready_watch(w);
  start_alive_watch(w);
}

bool GtkApp::page_lost(Window& w, std::string_view why) {
  if (!loop_running() || w.given_up) return false;
  stop_ready_watch(w);
  stop_alive_watch(w);
  // A page that stayed a while after its ready call loaded fine: this loss
  // starts a new count. One lost again and again soon after its ready call
  // counts on, as one that never gets there does.
  if (w.ready && page_clock().now() - w.ready_at >= span(w.config.loss_span)) w.losses_in_row = 0;
  w.ready = false;
  ++w.losses_in_row;
  const std::string line = "venster " + w.config.label + ": " + std::string(why);
  if (w.losses_in_row >= kLossesToGiveUp) {
    w.given_up = true;
    log_line(line + ", drie keer achter elkaar: melding getoond");
    show_lost_message(w);
    return false;
  }
  log_line(line + ", pagina opnieuw geladen");
  return true;
}

void GtkApp::end_stuck_page(Window& w, std::string_view why) {
  if (!loop_running() || w.given_up) return;
  const bool load_again = page_lost(w, why);
  // A process that is stuck rather than gone would take the new load as
  // well and show nothing until it wakes, and left as it is it would
  // outlive the app: it is ended, even when the page is not loaded again.
  // Only WebKit ends it, through the view it serves; one that WebKit was
  // still starting it lets go once it runs on.
  w.ending_stuck_process = true;
  webkit_web_view_terminate_web_process(w.view);
  w.ending_stuck_process = false;
  resume_stopped_web_processes(*this, w.config.label);
  // Loaded once WebKit has dealt with the ended process.
  if (load_again) post([this, label = w.config.label] { load_page(label); });
}

std::shared_ptr<PageClock> monotonic_page_clock() { return std::make_shared<MonotonicPageClock>(); }

void GtkApp::show_lost_message(Window& w) {
  // The pages of all windows share one web process: one message does for all.
  if (lost_message_shown_) return;
  lost_message_shown_ = true;
  // Above the window even while that is hidden (in the tray, say), and
  // brought forward again whenever one of the windows comes back.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", kLostTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kLostText);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), kQuitLabel, GTK_RESPONSE_CLOSE, kRestartLabel,
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The name the player knows from the windows' titles.
  const std::string& title =
      w.config.title.empty() ? context_.identity.product_name : w.config.title;
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  trace_window(w, "lost-message");
  for (auto& entry : windows_) {
    g_signal_connect_object(entry.second->window, "map", G_CALLBACK(gtk_window_present), dialog,
                            G_CONNECT_SWAPPED);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* app = static_cast<GtkApp*>(data);
                     gtk_widget_destroy(GTK_WIDGET(d));
                     // Without a window that works, closing the message ends the launcher too.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       auto restarted = app->restart();
                       if (!restarted) app->log_line(restarted.error().text());
                     }
                     app->exit(0);
                   }),
                   this);
  gtk_widget_show(dialog);
}

void GtkApp::trace_window(const Window& w, const std::string& what) {
  if (trace_) {
    // Not in the window column, which belongs to the pages' calls.
    std::fprintf(stderr, "webshell-trace %lld - %s %s\n", monotonic_ns(), what.c_str(),
                 w.config.label.c_str());
  }
}

void GtkApp::log_line(const std::string& line) {
  if (options_.log) {
    options_.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace webshell
