// The floor of bench/startup: the least a WebKitGTK program does to run a page
// script that reaches native code. One GtkWindow with one WebKitWebView loads
// an inline page whose script posts through a user-content message handler;
// the handler writes "bare-message <monotonic ns>" to stderr. The program then
// keeps running (so its peak memory can be read) until SIGTERM or SIGINT.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><script>window.webkit.messageHandlers.bench.postMessage('ready');</script>"
    "</body></html>";

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::fprintf(stderr, "bare-message %lld\n", monotonic_ns());
  std::fflush(stderr);
}

gboolean on_end(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The size of the launcher's main window: a window's surface grows with its size.
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  g_unix_signal_add(SIGTERM, on_end, nullptr);
  g_unix_signal_add(SIGINT, on_end, nullptr);
  gtk_main();
  return 0;
}
