#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "base/result/result.h"
#include "webshell/signin/signin_window.h"

namespace webshell::signin {

namespace {

class GtkSigninHost;

// One open window; owned by the host's map, freed when GTK destroys it.
struct SigninWindow {
  GtkSigninHost* host = nullptr;
  SigninWindowConfig desc;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

class GtkSigninHost final : public SigninWindowHost {
 public:
  ~GtkSigninHost() override {
    // Windows still open when the host goes: destroy them while we can
    // still run their callbacks.
    while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
  }

  base::Result<void> open(SigninWindowConfig desc) override;
  bool exists(std::string_view label) override { return windows_.contains(std::string(label)); }
  void close(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it != windows_.end()) gtk_widget_destroy(it->second->window);
  }
  bool focus(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return false;
    gtk_window_present(GTK_WINDOW(it->second->window));
    return true;
  }

  void forget(SigninWindow* window) {
    auto it = windows_.find(window->desc.label);
    if (it == windows_.end() || it->second.get() != window) return;
    auto owned = std::move(it->second);
    windows_.erase(it);
    // The view may outlive this record by a moment while GTK tears it down.
    g_signal_handlers_disconnect_by_data(owned->view, owned.get());
    g_signal_handlers_disconnect_by_data(owned->window, owned.get());
    if (owned->desc.on_destroyed) owned->desc.on_destroyed();
  }

 private:
  std::map<std::string, std::unique_ptr<SigninWindow>> windows_;
};

// Before every navigation (links, form posts, scripts and server redirects
// alike): the owner decides; a cancelled target is never loaded.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* window = static_cast<SigninWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string target = uri ? uri : "";
  const bool allow = !window->desc.on_navigation || window->desc.on_navigation(target);
  if (!allow) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second windows: a page that opens one gets it in this view.
    webkit_policy_decision_ignore(decision);
    webkit_web_view_load_uri(window->view, target.c_str());
    return TRUE;
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<SigninWindow*>(data);
  window->host->forget(window);
}

base::Result<void> GtkSigninHost::open(SigninWindowConfig desc) {
  if (windows_.contains(desc.label))
    return base::fail(base::ErrorKind::busy, "er is al een venster " + desc.label);
  if (!gdk_display_get_default())
    return base::fail(base::ErrorKind::other, std::string("geen beeldscherm"));

  auto window = std::make_unique<SigninWindow>();
  window->host = this;
  window->desc = std::move(desc);

  // A context of its own, kept in memory: no cookies or storage shared with
  // our pages, and none left behind on disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_set_title(gtk_window, window->desc.title.c_str());
  gtk_window_set_default_size(gtk_window, window->desc.width, window->desc.height);
  gtk_widget_set_size_request(GTK_WIDGET(window->view), window->desc.width, window->desc.height);
  gtk_window_set_resizable(gtk_window, FALSE);
  gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(gtk_window, window->desc.always_on_top);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), window.get());

  const std::string url = window->desc.url;
  auto* raw = window.get();
  windows_.emplace(raw->desc.label, std::move(window));
  gtk_widget_show_all(raw->window);
  webkit_web_view_load_uri(raw->view, url.c_str());
  return {};
}

}  // namespace

std::shared_ptr<SigninWindowHost> make_gtk_signin_host() {
  return std::make_shared<GtkSigninHost>();
}

}  // namespace webshell::signin
