// The app handle's calls that are not about one window: page calls and
// events over the bridge, work posted to the UI thread, states, exit and restart.

#include <cstdio>
#include <cstdlib>

#include "base/result/result.h"
#include "webshell/core/bridge.h"
#include "webshell/core/restart.h"
#include "webshell/gtk/gtk_app.h"

namespace webshell {
namespace {

// A page call's answer channel: the reply object of WebKit, answered on the UI thread.
class ReplyChannel final : public Responder::Channel {
 public:
  // Takes its own reference on the reply and on the script context, because the answer may come
  // long after the message handler has returned. The work posted by deliver() gives both back.
  ReplyChannel(std::shared_ptr<GtkApp> app, WebKitScriptMessageReply* reply, JSCContext* context)
      : app_(std::move(app)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  // May be called from any thread: the answer text is built here, while WebKit's objects are
  // touched only in the posted work. That work captures the raw pointers, not this channel, which
  // may be gone by then. Call it once at most, since each run releases both references.
  void deliver(base::Result<std::string> result) override {
    std::string answer = bridge_answer(result);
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

// The shared pointer keeps the app alive until its queued work has run or been dropped.
struct PostedWork {
  std::shared_ptr<GtkApp> app;
  std::function<void()> work;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<PostedWork*>(data);
  // Work of an app whose loop has ended is dropped, also when a later app runs the same loop.
  if (posted->app->loop_running()) posted->work();
  return G_SOURCE_REMOVE;
}

// GLib calls this whenever the source goes, so work that never ran is freed too.
void free_posted(gpointer data) { delete static_cast<PostedWork*>(data); }

}  // namespace

void GtkApp::on_bridge_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto self = std::static_pointer_cast<GtkApp>(shared_from_this());
  Responder responder(std::make_shared<ReplyChannel>(self, reply, jsc_value_get_context(value)));
  std::string text;
  // A message that is no string goes to the parser as empty text.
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
  // Must come before the command is moved into the call below.
  page_called(w, request->command);
  InvokeCall call;
  call.command = std::move(request->command);
  call.args = std::move(request->args);
  call.bytes_payload = request->bytes_payload;
  call.bytes = std::move(request->bytes);
  call.window = w.config.label;
  call.page_load = w.page_load;
  call.respond = responder;
  // Copied under the lock and called outside it, so a handler may itself call set_invoke_handler()
  // without a deadlock.
  InvokeHandler handler;
  {
    std::lock_guard lock(handler_mu_);
    handler = handler_;
  }
  bool local = is_our_page(webkit_web_view_get_uri(w.view));
  dispatch_page_call(self, context_, handler, hooks_, std::move(call), local);
}

// On the UI thread the script is handed to the windows before this returns; from elsewhere it is
// posted, and false means the loop is not running. True does not say that any window showed one of
// our pages.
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

// True means queued, not done: run_posted() checks the loop again before it runs the work. It does
// so without holding the lock, so work may post more work.
bool GtkApp::post(std::function<void()> work) {
  std::lock_guard lock(post_mu_);
  if (!running_) return false;
  auto* posted =
      new PostedWork{std::static_pointer_cast<GtkApp>(shared_from_this()), std::move(work)};
  // Default priority puts this ahead of GLib's ordinary idle work.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, free_posted);
  return true;
}

bool GtkApp::loop_running() {
  std::lock_guard lock(post_mu_);
  return running_;
}

// Also false on the UI thread itself while there is no loop.
bool GtkApp::on_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_ && loop_ != nullptr;
}

bool GtkApp::window_exists(std::string_view window) {
  std::lock_guard lock(labels_mu_);
  return labels_.contains(window);
}

bool GtkApp::exit(int code) {
  return post([this, code] { quit(code); });
}

// _Exit skips exit handlers and static destructors and need not flush open streams, hence the
// flush by hand.
void GtkApp::exit_now(int code) {
  cleanup();
  std::fflush(nullptr);
  std::_Exit(code);
}

// Returns only when the program could not be replaced, so the result is always an error, and the
// clean-up has already run by then.
base::Result<void> GtkApp::restart() {
  std::vector<std::string> args;
  {
    std::lock_guard lock(restart_mu_);
    args = restart_args_;
  }
  cleanup();
  std::fflush(nullptr);
  return base::fail(base::ErrorKind::other, exec_self(args));
}

void GtkApp::set_restart_args(std::vector<std::string> args) {
  std::lock_guard lock(restart_mu_);
  restart_args_ = std::move(args);
}

void GtkApp::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(handler_mu_);
  handler_ = std::move(handler);
}

// The first value of a type stays: a second one is not stored and gives false.
bool GtkApp::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(state_mu_);
  return states_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> GtkApp::state_any(std::type_index type) {
  std::lock_guard lock(state_mu_);
  auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second;
}

}  // namespace webshell
