// A window's page over its life: loading it, noticing that it is gone (its
// web process ended: a crash, the memory limit, a kill) or stuck (it never
// made its ready call), loading it again, and after repeated losses a native
// message with the way out instead of loading it for ever.

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "webshell/gtk/gtk_app.h"

namespace webshell {
namespace {

// A page lost this often within its window's loss span is not loaded again.
constexpr std::size_t kLossesToGiveUp = 3;

constexpr const char* kLostTitle = "Het venster van de launcher werkt niet meer";
constexpr const char* kLostText =
    "Het venster is binnen een minuut drie keer weggevallen en kan niet meer worden "
    "getoond. Start de launcher opnieuw om verder te gaan. Blijft dit gebeuren, start dan "
    "je computer opnieuw op.";
constexpr const char* kRestartLabel = "Launcher opnieuw starten";
constexpr const char* kQuitLabel = "Afsluiten";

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

gboolean on_ready_due(gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  w->ready_timer = 0;
  char why[96];
  std::snprintf(why, sizeof why, "pagina niet klaar binnen %.0f s", w->ready_within);
  // A machine this busy may need longer next time.
  w->ready_within *= 2;
  if (!w->app->page_lost(*w, why)) return G_SOURCE_REMOVE;
  // A process that is stuck rather than gone would take the new load as
  // well and show nothing until it wakes: it is ended first, and the page
  // gets a new one.
  w->ending_stuck_process = true;
  webkit_web_view_terminate_web_process(w->view);
  w->ending_stuck_process = false;
  // Loaded once WebKit has dealt with the ended process.
  w->app->post([app = w->app, label = w->config.label] { app->load_page(label); });
  return G_SOURCE_REMOVE;
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && *uri) static_cast<GtkApp::Window*>(data)->shown_uri = uri;
}

void stop_ready_watch(GtkApp::Window& w) {
  if (w.ready_timer) g_source_remove(w.ready_timer);
  w.ready_timer = 0;
}

}  // namespace

void watch_web_process(GtkApp::Window& w) {
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "notify::uri", G_CALLBACK(on_uri_changed), &w);
  if (w.app->tracing()) {
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
    g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
  }
  w.ready_within = w.config.ready_within.value_or(0);
}

void GtkApp::load_page(std::string_view label) {
  Window* found = find(label);
  if (!found) return;
  Window& w = *found;
  ++w.page_load;
  w.ready = false;
  stop_ready_watch(w);
  if (w.ready_within > 0) {
    w.ready_timer =
        g_timeout_add(static_cast<guint>(std::lround(w.ready_within * 1000)), on_ready_due, &w);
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
  stop_ready_watch(w);
}

bool GtkApp::page_lost(Window& w, std::string_view why) {
  if (!loop_running() || w.given_up) return false;
  stop_ready_watch(w);
  const gint64 now = g_get_monotonic_time();
  const auto span = static_cast<gint64>(std::llround(w.config.loss_span * G_USEC_PER_SEC));
  while (!w.losses.empty() && now - w.losses.front() >= span) w.losses.pop_front();
  w.losses.push_back(now);
  const std::string line = "venster " + w.config.label + ": " + std::string(why);
  if (w.losses.size() >= kLossesToGiveUp) {
    w.given_up = true;
    log_line(line + ", drie keer binnen een minuut: melding getoond");
    show_lost_message(w);
    return false;
  }
  log_line(line + ", pagina opnieuw geladen");
  return true;
}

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
                       if (!restarted) app->log_line(restarted.error());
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
