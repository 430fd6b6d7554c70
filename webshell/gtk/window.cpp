// The windows: building each one with its view, frame and resize grips, and
// the window requests of the app handle.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <tuple>

#include "webshell/core/bridge.h"
#include "webshell/gtk/gtk_app.h"

namespace webshell {
namespace {

constexpr int kGripWidth = 5;

GdkRGBA to_gdk(const Rgba& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // Only our own pages may live in our windows: they are the ones the bridge trusts.
    if (!is_our_page(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The engine's own boxes for alert, confirm and prompt are English and
// titled with the page's address: our pages say everything in their own
// words, so none is shown (a confirm is declined, a prompt gives nothing).
// A page that is left or loaded again is never held up by one. The text goes
// to the log for whoever wrote that call.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  constexpr glong kLoggedChars = 200;
  auto* w = static_cast<GtkApp::Window*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  const char* message = webkit_script_dialog_get_message(dialog);
  if (!message || !g_utf8_validate(message, -1, nullptr)) message = "";
  // g_utf8_substring reads as far as it is told: never past the message's end.
  gchar* text = g_utf8_substring(message, 0, std::min(g_utf8_strlen(message, -1), kLoggedChars));
  w->app->log_line("venster " + w->config.label +
                   ": scriptmelding van de pagina niet getoond: " + text);
  g_free(text);
  return TRUE;
}

gboolean on_bridge_message_cb(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  w->app->on_bridge_message(*w, value, reply);
  return TRUE;
}

// Traced only: the page's content changed ("page-changed"), and the page
// has drawn itself whole once it loaded, with its fonts and pictures
// ("page-drawn"). A test that reads the page the way a screen reader does
// reads it again when such a line comes, instead of reading it over and over
// while it waits; one that takes a picture of the window takes it then.
constexpr const char* kPageChangedHandler = "tmPageChanged";
constexpr const char* kPageDrawnHandler = "tmPageDrawn";
// Tells of the changes of a frame's worth at a time, once the page has drawn
// them; a page that draws no frames (its window hidden) tells a moment later.
constexpr const char* kPageWatchScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.tmPageChanged || !handlers.tmPageDrawn) return;
  function afterFrame(then) {
    var done = false;
    function once() { if (!done) { done = true; then(); } }
    requestAnimationFrame(function () { setTimeout(once, 0); });
    setTimeout(once, 100);
  }
  var due = false;
  new MutationObserver(function () {
    if (due) return;
    due = true;
    afterFrame(function () { due = false; handlers.tmPageChanged.postMessage(''); });
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  window.addEventListener('load', function () {
    var pictures = Array.prototype.map.call(document.images, function (image) {
      return image.decode().catch(function () {});
    });
    Promise.all([document.fonts.ready].concat(pictures)).then(function () {
      afterFrame(function () { handlers.tmPageDrawn.postMessage(''); });
    });
  });
})();)JS";

void on_page_changed_cb(WebKitUserContentManager*, gpointer /*message*/, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  w->app->trace_window(*w, "page-changed");
}

void on_page_drawn_cb(WebKitUserContentManager*, gpointer /*message*/, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  w->app->trace_window(*w, "page-drawn");
}

gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    w->last_button = event->button;
    w->last_x_root = event->x_root;
    w->last_y_root = event->y_root;
    w->last_time = event->time;
  }
  return FALSE;
}

std::optional<GdkWindowEdge> edge_at(GtkWidget* frame, double x, double y) {
  int width = gtk_widget_get_allocated_width(frame),
      height = gtk_widget_get_allocated_height(frame);
  int reach = kGripWidth * 2;  // corners are easier to catch a bit wider
  bool left = x < kGripWidth, right = x >= width - kGripWidth;
  bool top = y < kGripWidth, bottom = y >= height - kGripWidth;
  bool near_left = x < reach, near_right = x >= width - reach, near_top = y < reach,
       near_bottom = y >= height - reach;
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
  }
  return "default";
}

gboolean on_grip_motion(GtkWidget* frame, GdkEventMotion* event, gpointer) {
  GdkWindow* gdk_window = gtk_widget_get_window(frame);
  if (!gdk_window) return FALSE;
  auto edge = edge_at(frame, event->x, event->y);
  GdkCursor* cursor =
      edge ? gdk_cursor_new_from_name(gtk_widget_get_display(frame), cursor_name(*edge)) : nullptr;
  gdk_window_set_cursor(gdk_window, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean on_grip_press(GtkWidget* frame, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  if (!gtk_window_get_resizable(GTK_WINDOW(w->window)) ||
      gtk_window_is_maximized(GTK_WINDOW(w->window)))
    return FALSE;
  auto edge = edge_at(frame, event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(w->window), *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  return TRUE;
}

// Once the window has the size set_size asked for, GTK reports it itself.
gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  if (auto at = std::exchange(w->position_after_map, std::nullopt))
    gtk_window_move(GTK_WINDOW(widget), at->first, at->second);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  if (w->asked_size && *w->asked_size == std::pair(event->width, event->height))
    w->asked_size.reset();
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  w->app->on_window_destroyed(*w);
}

}  // namespace

void GtkApp::create_window(const WindowConfig& c) {
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->app = this;
  w->config = c;
  w->always_on_top = c.always_on_top;

  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->window = GTK_WIDGET(win);
  gtk_window_set_title(win, c.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(c.width), static_cast<int>(c.height));
  gtk_window_set_resizable(win, c.resizable);
  gtk_window_set_decorated(win, c.decorations);
  gtk_window_set_deletable(win, c.closable);
  gtk_window_set_keep_above(win, c.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, c.skip_taskbar);
  gtk_window_set_accept_focus(win, c.focusable);
  gtk_window_set_focus_on_map(win, c.focus);
  if (c.center) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  } else if (c.x && c.y) {
    gtk_window_move(win, static_cast<int>(*c.x), static_cast<int>(*c.y));
  }
  GdkGeometry hints{};
  int mask = 0;
  if (c.min_width || c.min_height) {
    hints.min_width = static_cast<int>(c.min_width.value_or(0));
    hints.min_height = static_cast<int>(c.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    hints.max_width = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
    hints.max_height = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (context_.default_icon && !context_.default_icon->rgba.empty()) {
    const Icon& icon = *context_.default_icon;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  // The window shows the page colour until the page paints; the grip margin
  // shows the frame colour (the page's title bar), else the page colour.
  GtkWidget* frame = gtk_event_box_new();
  w->frame = frame;
  if (c.background_color) {
    const Rgba& bg = *c.background_color;
    const Rgba& fr = c.frame_color.value_or(bg);
    char css[256];
    std::snprintf(css, sizeof css,
                  "window.tm-window { background-color: rgba(%d,%d,%d,%.3f); }"
                  " .tm-frame { background-color: rgba(%d,%d,%d,%.3f); }",
                  bg.r, bg.g, bg.b, bg.a / 255.0, fr.r, fr.g, fr.b, fr.a / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    for (GtkWidget* widget : {GTK_WIDGET(win), frame}) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                     GTK_STYLE_PROVIDER(provider),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(win)), "tm-window");
    gtk_style_context_add_class(gtk_widget_get_style_context(frame), "tm-frame");
    g_object_unref(provider);
  }

  w->content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, script);
  webkit_user_script_unref(script);
  std::string handler_name(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      w->content, handler_name.c_str(), nullptr);
  g_signal_connect(w->content, ("script-message-with-reply-received::" + handler_name).c_str(),
                   G_CALLBACK(on_bridge_message_cb), w);
  if (trace_) {
    WebKitUserScript* watch =
        webkit_user_script_new(kPageWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, watch);
    webkit_user_script_unref(watch);
    for (const auto& [name, heard] :
         {std::pair{kPageChangedHandler, G_CALLBACK(on_page_changed_cb)},
          std::pair{kPageDrawnHandler, G_CALLBACK(on_page_drawn_cb)}}) {
      g_signal_connect(w->content, (std::string("script-message-received::") + name).c_str(), heard,
                       w);
      webkit_user_content_manager_register_script_message_handler(w->content, name);
    }
  }

  // The app's pages share one web process: a page that starts beside an open one
  // needs no process launch of its own. Each view keeps its own content manager,
  // so the bridge still knows which window a call came from. Only the app's own
  // pages are ever shown; a view never navigates elsewhere.
  WebKitWebView* open_view = windows_.empty() ? nullptr : windows_.begin()->second->view;
  w->view = open_view
                ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", open_view,
                                               "user-content-manager", w->content, nullptr))
                : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                               "user-content-manager", w->content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
  if (c.background_color) {
    GdkRGBA rgba = to_gdk(*c.background_color);
    webkit_web_view_set_background_color(w->view, &rgba);
  }
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(on_script_dialog), w);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_view_button_press), w);
  watch_web_process(*w);

  if (c.resizable && !c.decorations) {
    // A frameless window has no border to grab: a thin margin around the page does that job.
    gtk_widget_set_margin_start(GTK_WIDGET(w->view), kGripWidth);
    gtk_widget_set_margin_end(GTK_WIDGET(w->view), kGripWidth);
    gtk_widget_set_margin_top(GTK_WIDGET(w->view), kGripWidth);
    gtk_widget_set_margin_bottom(GTK_WIDGET(w->view), kGripWidth);
    gtk_widget_add_events(frame, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(frame, "motion-notify-event", G_CALLBACK(on_grip_motion), w);
    g_signal_connect(frame, "button-press-event", G_CALLBACK(on_grip_press), w);
  }
  gtk_container_add(GTK_CONTAINER(frame), GTK_WIDGET(w->view));
  gtk_container_add(GTK_CONTAINER(win), frame);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map), w);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w);

  {
    std::lock_guard lock(labels_mu_);
    labels_.insert(c.label);
  }
  windows_[c.label] = std::move(owned);
  gtk_widget_show_all(frame);
  if (c.maximized) gtk_window_maximize(win);
  if (c.visible) {
    trace_window(*w, "show");
    gtk_widget_show(GTK_WIDGET(win));
  }
}

void GtkApp::on_window_destroyed(Window& w) {
  std::string label = w.config.label;
  {
    std::lock_guard lock(labels_mu_);
    labels_.erase(label);
  }
  // The view and its content manager may outlive this record a little; no signal may reach it.
  stop_watching_page(w);
  g_signal_handlers_disconnect_by_data(w.content, &w);
  g_signal_handlers_disconnect_by_data(w.view, &w);
  g_signal_handlers_disconnect_by_data(w.frame, &w);
  g_object_unref(w.content);
  windows_.erase(label);  // `w` is gone from here on
  // Like any desktop program: when the last window is closed, the app ends.
  if (windows_.empty() && loop_ && g_main_loop_is_running(loop_)) quit(0);
}

bool GtkApp::start_dragging(std::string_view label) {
  Window* w = find(label);
  if (!w) return false;
  if (w->last_button == 0) return true;  // no press seen: nothing to drag
  // Only while the button is still down, or the window manager would hold a drag nobody ends.
  GdkWindow* gdk_window = gtk_widget_get_window(w->window);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
  GdkModifierType mask{};
  if (gdk_window && seat) {
    gdk_window_get_device_position(gdk_window, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
    guint button_mask = GDK_BUTTON1_MASK << (w->last_button - 1);
    if (!(mask & button_mask)) return true;
  }
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), static_cast<gint>(w->last_button),
                             static_cast<gint>(w->last_x_root), static_cast<gint>(w->last_y_root),
                             w->last_time);
  return true;
}

GtkApp::Window* GtkApp::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkApp::with_window(std::string_view label, std::function<void(Window&)> f, bool always_post) {
  if (on_ui_thread() && !always_post) {
    Window* w = find(label);
    if (!w) return false;
    f(*w);
    return true;
  }
  if (!window_exists(label)) return false;
  return post([this, l = std::string(label), f = std::move(f)] {
    if (Window* w = find(l)) f(*w);
  });
}

bool GtkApp::show(std::string_view window) {
  return with_window(window, [](Window& w) {
    w.app->trace_window(w, "show");
    gtk_widget_show(w.window);
  });
}

bool GtkApp::hide(std::string_view window) {
  return with_window(window, [](Window& w) { gtk_widget_hide(w.window); });
}

bool GtkApp::focus(std::string_view window) {
  return with_window(window, [](Window& w) {
    // Presenting a hidden window shows it.
    w.app->trace_window(w, "focus");
    gtk_window_present(GTK_WINDOW(w.window));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

bool GtkApp::close(std::string_view window) {
  return with_window(
      window, [](Window& w) { gtk_widget_destroy(w.window); }, /*always_post=*/true);
}

bool GtkApp::minimize(std::string_view window) {
  return with_window(window, [](Window& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
}

bool GtkApp::unminimize(std::string_view window) {
  return with_window(window, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

bool GtkApp::toggle_maximize(std::string_view window) {
  return with_window(window, [](Window& w) {
    GtkWindow* win = GTK_WINDOW(w.window);
    if (gtk_window_is_maximized(win))
      gtk_window_unmaximize(win);
    else
      gtk_window_maximize(win);
  });
}

bool GtkApp::set_always_on_top(std::string_view window, bool on) {
  return with_window(window, [on](Window& w) {
    w.always_on_top = on;
    gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
  });
}

bool GtkApp::set_resizable(std::string_view window, bool on) {
  return with_window(window, [on](Window& w) {
    GtkWindow* win = GTK_WINDOW(w.window);
    // GTK gives a window that is not resizable the size its content asks
    // for. Hold it at the size it has, or was just asked to take, instead.
    if (on) {
      gtk_widget_set_size_request(w.window, -1, -1);
    } else if (gtk_window_get_resizable(win)) {
      int width = 0, height = 0;
      gtk_window_get_size(win, &width, &height);
      if (w.asked_size) std::tie(width, height) = *w.asked_size;
      gtk_widget_set_size_request(w.window, width, height);
    }
    gtk_window_set_resizable(win, on);
  });
}

bool GtkApp::set_position(std::string_view window, double x, double y) {
  return with_window(window, [x, y](Window& w) {
    const std::pair at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    if (!gtk_widget_get_mapped(w.window)) w.position_after_map = at;
    gtk_window_move(GTK_WINDOW(w.window), at.first, at.second);
  });
}

bool GtkApp::set_size(std::string_view window, double width, double height) {
  return with_window(window, [width, height](Window& w) {
    GtkWindow* win = GTK_WINDOW(w.window);
    const int to_width = static_cast<int>(std::lround(width));
    const int to_height = static_cast<int>(std::lround(height));
    // Until the window system has answered, GTK still reports the old size.
    w.asked_size = {to_width, to_height};
    if (!gtk_window_get_resizable(win)) gtk_widget_set_size_request(w.window, to_width, to_height);
    gtk_window_resize(win, to_width, to_height);
  });
}

bool GtkApp::set_min_size(std::string_view window, double width, double height) {
  return with_window(window, [width, height](Window& w) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(width));
    hints.min_height = static_cast<int>(std::lround(height));
    gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  });
}

template <class T>
std::optional<T> GtkApp::read_window(std::string_view label,
                                     std::function<std::optional<T>(Window&)> read) {
  auto run = [this, read = std::move(read)](const std::string& name) -> std::optional<T> {
    Window* w = find(name);
    if (!w) return std::nullopt;
    return read(*w);
  };
  if (on_ui_thread()) return run(std::string(label));
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  auto future = promise->get_future();
  if (!post([run, promise, name = std::string(label)] { promise->set_value(run(name)); }))
    return std::nullopt;
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

std::optional<WindowGeometry> GtkApp::geometry(std::string_view window) {
  return read_window<WindowGeometry>(window, [](Window& w) -> std::optional<WindowGeometry> {
    GtkWindow* win = GTK_WINDOW(w.window);
    WindowGeometry g;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    g.x = x;
    g.y = y;
    g.width = width;
    g.height = height;
    g.scale_factor = gtk_widget_get_scale_factor(w.window);
    g.visible = gtk_widget_get_visible(w.window);
    GdkWindow* gdk_window = gtk_widget_get_window(w.window);
    g.minimized = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
    g.maximized = gtk_window_is_maximized(win);
    g.focused = gtk_window_is_active(win);
    g.resizable = gtk_window_get_resizable(win);
    g.decorated = gtk_window_get_decorated(win);
    g.always_on_top = w.always_on_top;
    const char* title = gtk_window_get_title(win);
    g.title = title ? title : "";
    return g;
  });
}

std::optional<WorkArea> GtkApp::monitor_work_area(std::string_view window) {
  return read_window<WorkArea>(window, [](Window& w) -> std::optional<WorkArea> {
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkWindow* gdk_window = gtk_widget_get_window(w.window);
    // A window never shown is on no monitor yet: it will open on the primary one.
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor && !gdk_window) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return WorkArea{area.x, area.y, area.width, area.height};
  });
}

void GtkApp::pick_folder(std::string_view window, std::string title,
                         std::function<void(std::optional<std::string>)> done) {
  auto open = [this, label = std::string(window), title = std::move(title),
               done = std::move(done)]() mutable {
    Window* w = find(label);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), w ? GTK_WINDOW(w->window) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Kiezen", "Annuleren");
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(data);
          std::optional<std::string> picked;
          if (response == GTK_RESPONSE_ACCEPT) {
            if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
              picked = path;
              g_free(path);
            }
          }
          (*cb)(std::move(picked));
          g_object_unref(dialog);
        }),
        callback,
        +[](gpointer data, GClosure*) {
          delete static_cast<std::function<void(std::optional<std::string>)>*>(data);
        },
        G_CONNECT_DEFAULT);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  };
  if (on_ui_thread()) {
    open();
  } else if (!post(std::move(open))) {
    // The loop is gone: nothing can be shown.
  }
}

}  // namespace webshell
