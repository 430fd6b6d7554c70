// The run loop: the single-instance guard, GTK and the web context, the windows
// and their first pages, then the event loop until the app ends.

#include "webshell/gtk/app.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/result/result.h"
#include "webshell/core/restart.h"
#include "webshell/core/web_process.h"
#include "webshell/gtk/gtk_app.h"

namespace webshell {
namespace {

// A web process that ends before it has told WebKit its id (the memory
// killer, a crash in its start) makes WebKit end the whole program with a
// fatal log message. The program cannot go on in that state, but it can start
// anew in place: the same process id, window and game, a new WebKit.
constexpr std::string_view kLostWhileStarting = "readPIDFromPeer";

struct FaultExit {
  std::unique_ptr<FaultRestart> restart;
  // Whether a run that tells the player takes over once no restart is left.
  bool give_up = false;
  std::function<void(const std::string&)> log;
  std::atomic<bool> armed{false};
  // Once the run is ending and its leftovers are ended, the same message is
  // no reason to start again, nor to abort.
  std::atomic<bool> ending{false};
  std::atomic<int> exit_code{0};
  std::thread::id ui_thread;
};

FaultExit& fault_exit() {
  static FaultExit state;
  return state;
}

bool lost_while_starting(const GLogField* fields, gsize count) {
  for (gsize i = 0; i < count; ++i) {
    if (std::string_view(fields[i].key) != "MESSAGE" || !fields[i].value) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    const std::string_view message =
        fields[i].length < 0 ? std::string_view(text)
                             : std::string_view(text, static_cast<std::size_t>(fields[i].length));
    return message.starts_with(kLostWhileStarting);
  }
  return false;
}

// Ends the web processes still below us. Only once WebKit is done with them:
// while it waits for one's id, that one's end would end the program.
void end_leftover_web_processes() {
  for (const auto& p : LeftoverWebProcess::below_us(kWebProcessName)) p.end();
}

[[noreturn]] void start_anew(FaultExit& state) {
  const int next = state.restart->next();
  const std::string why = "webproces eindigde terwijl het nog startte";
  std::string line =
      next ? why + ": launcher opnieuw gestart (" + std::to_string(next) + "e keer op rij)"
           : why + ", " + std::to_string(FaultRestart::kMostRestarts + 1) +
                 "e keer op rij: launcher gestopt";
  std::fprintf(stderr, "%s\n", line.c_str());
  if (state.log) state.log(line);
  // A new run, or once none is left the run that tells the player.
  const std::string failed = state.restart->exec();
  if (next || state.give_up) {
    line = why + ": " + failed + ", launcher gestopt";
    std::fprintf(stderr, "%s\n", line.c_str());
    if (state.log) state.log(line);
  }
  // WebKit ends with us: nothing of it waits for its web processes any more.
  end_leftover_web_processes();
  ::_exit(1);
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                           gpointer data) {
  FaultExit& state = fault_exit();
  if ((level & G_LOG_LEVEL_ERROR) && lost_while_starting(fields, count)) {
    if (state.ending) {
      // A leftover ended at the close while WebKit still waited for it:
      // WebKit's thread waits here while the close goes on.
      if (std::this_thread::get_id() == state.ui_thread) ::_exit(state.exit_code);
      for (;;) ::pause();
    }
    if (state.armed) start_anew(state);
  }
  return g_log_writer_default(level, fields, count, data);
}

void arm_fault_exit(bool restart, const std::vector<std::string>& args,
                    const std::vector<std::string>& give_up,
                    std::function<void(const std::string&)> log) {
  FaultExit& state = fault_exit();
  state.armed = false;
  state.ending = false;
  state.restart = FaultRestart::for_this_process(args, give_up);
  state.give_up = !give_up.empty();
  state.log = std::move(log);
  state.ui_thread = std::this_thread::get_id();
  static std::once_flag writer;
  std::call_once(writer, [] { g_log_set_writer_func(write_log, nullptr, nullptr); });
  state.armed = restart;
}

}  // namespace

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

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

base::Result<int> GtkApp::run() {
  if (!context_.assets) return base::fail(base::ErrorKind::not_found, "geen paginabestanden");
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
    if (!start.error.empty()) {
      // Unguarded, a second start runs beside this one: the log says why.
      const std::string line = unguarded_text(start.error);
      std::fprintf(stderr, "%s\n", line.c_str());
      if (options_.log) options_.log(line);
    }
    guard_ = std::move(start.guard);
  }

  arm_fault_exit(options_.restart_after_web_process_fault,
                 options_.restart_args.empty() ? options_.args : options_.restart_args,
                 options_.give_up_args, options_.log);
  // A run started anew in place inherits the web processes of the one
  // before, which only we can end now; WebKit has yet to start its own.
  if (fault_exit().armed && fault_exit().restart->restarted()) end_leftover_web_processes();

  trace_point("start");
  if (!gtk_init_check(nullptr, nullptr))
    return base::fail(base::ErrorKind::other, "geen beeldscherm beschikbaar");
  trace_point("gtk-ready");
  ui_thread_ = std::this_thread::get_id();
  loop_ = g_main_loop_new(nullptr, FALSE);

  web_context_ = webkit_web_context_new();
  // With a memory cache: without one (the document-viewer model) a page fetches a
  // script it preloads, and each font, twice.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  register_page_scheme(web_context_, *this);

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
      if (config.create && config.visible == visible) load_page(config.label);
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
  // No web process outlives us, stopped or hung ones included.
  fault_exit().exit_code = exit_code_;
  fault_exit().ending = true;
  end_leftover_web_processes();
  return exit_code_;
}

void GtkApp::trace_point(const char* what) {
  if (trace_) std::fprintf(stderr, "webshell-trace %lld - %s\n", monotonic_ns(), what);
}

void GtkApp::quit(int code) {
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

bool show_native_message(const NativeMessage& message) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", message.heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), message.button.c_str(), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return true;
}

void end_inherited_web_processes() { end_leftover_web_processes(); }

base::Result<int> run_app(AppContext context, AppOptions options) {
  auto app = std::make_shared<GtkApp>(std::move(context), std::move(options));
  return app->run();
}

}  // namespace webshell
