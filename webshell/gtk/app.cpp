#include "webshell/gtk/app.h"

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <tuple>

#include "webshell/core/assets.h"
#include "webshell/core/bridge.h"
#include "webshell/core/restart.h"
#include "webshell/gtk/gtk_app.h"

namespace webshell {
namespace {

constexpr int kGripWidth = 5;

bool is_our_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with(kPageOrigin) && u.size() > kPageOrigin.size() &&
         u[kPageOrigin.size()] == '/';
}

std::string page_uri(const std::string& url) {
  return std::string(kPageOrigin) + (url.starts_with('/') ? "" : "/") + url;
}

GdkRGBA to_gdk(const Rgba& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// A page call's answer channel: the reply object of WebKit, answered on the UI thread.
class ReplyChannel final : public Responder::Channel {
 public:
  ReplyChannel(std::shared_ptr<GtkApp> app, WebKitScriptMessageReply* reply, JSCContext* context)
      : app_(std::move(app)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  void deliver(bool ok, std::string text) override {
    std::string answer = bridge_answer(ok, text);
    auto* reply = reply_;
    auto* context = context_;
    app_->post([reply, context, answer = std::move(answer)] {
      JSCValue* value = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
    // When the loop is gone the reply is left to the process's end.
  }

 private:
  std::shared_ptr<GtkApp> app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct PostedWork {
  std::shared_ptr<GtkApp> app;
  std::function<void()> work;
};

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

gboolean on_bridge_message_cb(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<GtkApp::Window*>(data);
  w->app->on_bridge_message(*w, value, reply);
  return TRUE;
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

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkApp*>(data)->serve_request(request);
}

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<PostedWork*>(data);
  // Work of an app whose loop has ended is dropped, also when a later app runs the same loop.
  if (posted->app->loop_running()) posted->work();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<PostedWork*>(data); }

}  // namespace

// WebKit's DMA-BUF renderer needs a GPU render node; without one (virtual
// displays, some containers) pages stay blank, so fall back to its other path.
static void choose_renderer() {
  std::error_code ec;
  bool render_node = false;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (e.path().filename().string().starts_with("renderD")) render_node = true;
  }
  if (!render_node) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
}

std::expected<int, std::string> GtkApp::run() {
  if (!context_.assets) return std::unexpected("geen paginabestanden");
  choose_renderer();
  // For measurements and checks: page calls and hand-overs are written to stderr.
  trace_ = std::getenv("TM_WEBSHELL_TRACE") != nullptr;
  if (options_.on_second_instance) {
    InstanceMessage mine{options_.args, {}};
    if (char* cwd = ::getcwd(nullptr, 0)) {
      mine.cwd = cwd;
      std::free(cwd);
    }
    auto weak = std::weak_ptr<GtkApp>(std::static_pointer_cast<GtkApp>(shared_from_this()));
    auto start =
        InstanceGuard::start(context_.identity.identifier, mine, [weak](InstanceMessage m) {
          auto self = weak.lock();
          if (!self) return;
          if (self->trace_) {
            std::string line = "webshell-trace second-instance cwd=" + m.cwd;
            for (const auto& a : m.args) line += " " + a;
            std::fprintf(stderr, "%s\n", line.c_str());
          }
          self->post([self, m = std::move(m)]() mutable {
            self->options_.on_second_instance(self, std::move(m.args), std::move(m.cwd));
          });
        });
    if (start.handed_over) return 0;
    if (!start.error.empty()) std::fprintf(stderr, "single-instance: %s\n", start.error.c_str());
    guard_ = std::move(start.guard);
  }

  trace_point("start");
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("geen beeldscherm beschikbaar");
  trace_point("gtk-ready");
  ui_thread_ = std::this_thread::get_id();
  loop_ = g_main_loop_new(nullptr, FALSE);

  web_context_ = webkit_web_context_new();
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Not registered as "local": WebKit then treats our pages like file:// ones and
  // refuses their fetches of their own files. Only our pages ever load here anyway.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  {
    std::lock_guard lock(post_mu_);
    running_ = true;
  }
  for (auto& [type, value] : options_.states) manage_any(type, value);
  auto self = std::static_pointer_cast<GtkApp>(shared_from_this());
  for (const auto& config : context_.windows) {
    if (config.create) create_window(config);
  }
  // Pages that are seen at once load first; hidden ones follow.
  for (bool visible : {true, false}) {
    for (const auto& config : context_.windows) {
      if (Window* w = find(config.label); w && config.visible == visible) {
        webkit_web_view_load_uri(w->view, page_uri(config.url).c_str());
      }
    }
  }
  trace_point("windows-created");
  if (options_.setup) options_.setup(self);
  trace_point("setup-done");

  // The session's SIGTERM at logout and Ctrl+C end the loop like exit(),
  // so the clean-up below runs; the code is the shell's 128 + signal.
  auto end_on = [](int signal, GtkApp* app) {
    return g_unix_signal_add(
        signal,
        signal == SIGTERM ? +[](gpointer p) {
          static_cast<GtkApp*>(p)->quit(128 + SIGTERM);
          return gboolean(G_SOURCE_CONTINUE);
        } : +[](gpointer p) {
          static_cast<GtkApp*>(p)->quit(128 + SIGINT);
          return gboolean(G_SOURCE_CONTINUE);
        },
        app);
  };
  const guint end_sources[] = {end_on(SIGTERM, this), end_on(SIGINT, this)};

  g_main_loop_run(loop_);

  for (guint source : end_sources) g_source_remove(source);
  {
    std::lock_guard lock(post_mu_);
    running_ = false;
  }
  std::vector<GtkWidget*> remaining;
  for (auto& [label, w] : windows_) remaining.push_back(w->window);
  for (GtkWidget* widget : remaining) gtk_widget_destroy(widget);
  cleanup();
  // Let WebKit finish tearing the views down before the context goes.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_object_unref(web_context_);
  web_context_ = nullptr;
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return exit_code_;
}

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

  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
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
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_view_button_press), w);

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
  if (c.visible) gtk_widget_show(GTK_WIDGET(win));
}

void GtkApp::on_window_destroyed(Window& w) {
  std::string label = w.config.label;
  {
    std::lock_guard lock(labels_mu_);
    labels_.erase(label);
  }
  // The view and its content manager may outlive this record a little; no signal may reach it.
  g_signal_handlers_disconnect_by_data(w.content, &w);
  g_signal_handlers_disconnect_by_data(w.view, &w);
  g_signal_handlers_disconnect_by_data(w.frame, &w);
  g_object_unref(w.content);
  windows_.erase(label);  // `w` is gone from here on
  // Like any desktop program: when the last window is closed, the app ends.
  if (windows_.empty() && loop_ && g_main_loop_is_running(loop_)) quit(0);
}

void GtkApp::trace_point(const char* what) {
  if (trace_) std::fprintf(stderr, "webshell-trace %lld - %s\n", monotonic_ns(), what);
}

void GtkApp::serve_request(WebKitURISchemeRequest* request) {
  if (trace_) {
    std::fprintf(stderr, "webshell-trace %lld - request %s\n", monotonic_ns(),
                 webkit_uri_scheme_request_get_path(request));
  }
  AssetResponse answer = serve_asset(*context_.assets, webkit_uri_scheme_request_get_path(request));
  gsize size = answer.body.size();
  auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (context_.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                context_.content_security_policy->c_str());
  }
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void GtkApp::on_bridge_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto self = std::static_pointer_cast<GtkApp>(shared_from_this());
  Responder responder(std::make_shared<ReplyChannel>(self, reply, jsc_value_get_context(value)));
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  auto request = parse_bridge_request(text);
  if (trace_) {
    std::fprintf(stderr, "webshell-trace %lld %s %s\n", monotonic_ns(), w.config.label.c_str(),
                 request ? request->command.c_str() : "?");
  }
  if (!request) {
    responder.reject(request.error());
    return;
  }
  InvokeCall call;
  call.command = std::move(request->command);
  call.args = std::move(request->args);
  call.bytes_payload = request->bytes_payload;
  call.bytes = std::move(request->bytes);
  call.window = w.config.label;
  call.respond = responder;
  InvokeHandler handler;
  {
    std::lock_guard lock(handler_mu_);
    handler = handler_;
  }
  bool local = is_our_page(webkit_web_view_get_uri(w.view));
  dispatch_page_call(self, context_, handler, hooks_, std::move(call), local);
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

bool GtkApp::emit(std::string_view event, const Json& payload) {
  std::string script = bridge_event_script(event, payload);
  auto run = [this, script] {
    for (auto& [label, w] : windows_) {
      if (is_our_page(webkit_web_view_get_uri(w->view))) {
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
      }
    }
  };
  if (on_ui_thread()) {
    run();
    return true;
  }
  return post(run);
}

bool GtkApp::emit_to(std::string_view window, std::string_view event, const Json& payload) {
  std::string script = bridge_event_script(event, payload);
  return with_window(window, [script](Window& w) {
    if (is_our_page(webkit_web_view_get_uri(w.view))) {
      webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

bool GtkApp::post(std::function<void()> work) {
  std::lock_guard lock(post_mu_);
  if (!running_) return false;
  auto* posted =
      new PostedWork{std::static_pointer_cast<GtkApp>(shared_from_this()), std::move(work)};
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, free_posted);
  return true;
}

bool GtkApp::loop_running() {
  std::lock_guard lock(post_mu_);
  return running_;
}

bool GtkApp::on_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_ && loop_ != nullptr;
}

bool GtkApp::window_exists(std::string_view window) {
  std::lock_guard lock(labels_mu_);
  return labels_.contains(window);
}

bool GtkApp::show(std::string_view window) {
  return with_window(window, [](Window& w) { gtk_widget_show(w.window); });
}

bool GtkApp::hide(std::string_view window) {
  return with_window(window, [](Window& w) { gtk_widget_hide(w.window); });
}

bool GtkApp::focus(std::string_view window) {
  return with_window(window, [](Window& w) {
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

void GtkApp::quit(int code) {
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

bool GtkApp::exit(int code) {
  return post([this, code] { quit(code); });
}

void GtkApp::exit_now(int code) {
  cleanup();
  std::fflush(nullptr);
  std::_Exit(code);
}

std::expected<void, std::string> GtkApp::restart() {
  std::vector<std::string> args;
  {
    std::lock_guard lock(restart_mu_);
    args = restart_args_;
  }
  cleanup();
  std::fflush(nullptr);
  return std::unexpected(exec_self(args));
}

void GtkApp::set_restart_args(std::vector<std::string> args) {
  std::lock_guard lock(restart_mu_);
  restart_args_ = std::move(args);
}

void GtkApp::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(handler_mu_);
  handler_ = std::move(handler);
}

bool GtkApp::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(state_mu_);
  return states_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> GtkApp::state_any(std::type_index type) {
  std::lock_guard lock(state_mu_);
  auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second;
}

std::expected<int, std::string> run_app(AppContext context, AppOptions options) {
  auto app = std::make_shared<GtkApp>(std::move(context), std::move(options));
  return app->run();
}

}  // namespace webshell
