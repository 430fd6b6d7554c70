#pragma once

// Builds and runs the application over GTK and WebKitGTK: the single-instance
// guard, the windows of the context with their pages, the bridge, and the
// event loop on the calling (main) thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/result/result.h"
#include "webshell/app_handle.h"
#include "webshell/core/config.h"
#include "webshell/core/page_clock.h"

namespace webshell {

struct AppOptions {
  // The process's arguments, program path first: handed to a running
  // launcher by a second start, and the default argument list of restart().
  std::vector<std::string> args;
  // Set: only one launcher per user; a second start hands its arguments to
  // this callback in the running one (on the UI thread) and ends with 0.
  SecondInstanceHandler on_second_instance;
  // The launcher's command handler (replaceable later via set_invoke_handler).
  InvokeHandler invoke_handler;
  // Runs once on the UI thread after the windows exist, before the loop.
  std::function<void(const AppHandlePtr&)> setup;
  // Where the framework's own log lines go (a page lost and loaded again);
  // standard error when unset.
  std::function<void(const std::string& line)> log;
  // The argument list (program path first) a restart passes on, both
  // restart() and the restart after a fault below: what a run does once
  // only (a session handed over, a start asked for) is left out of it by
  // whoever knows the arguments. Empty: `args`.
  std::vector<std::string> restart_args;
  // Set: when a web process ends while WebKit is still starting it (which
  // WebKit cannot live through), the program starts anew in place, with
  // `restart_args` and the same environment, rather than aborting; at most a
  // few times in a row. Unset (a test's own process): it aborts as WebKit does.
  bool restart_after_web_process_fault = false;
  // With the restart above, when none is left: the arguments of the run that
  // takes the process's place to tell the player (show_native_message needs
  // no web process). Empty: the process ends.
  std::vector<std::string> give_up_args;
  // What the windows' page lives measure their spans by and wake their
  // watches on; the monotonic clock when unset. A test gives one it moves.
  std::shared_ptr<PageClock> page_clock;
  // States registered before the windows are built, in this order.
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
  template <class T>
  void manage(std::shared_ptr<T> value) {
    states.emplace_back(std::type_index(typeid(T)),
                        std::static_pointer_cast<void>(std::move(value)));
  }
};

// URI scheme our pages are served under: "tavenmoor://localhost/<page>".
inline constexpr std::string_view kPageScheme = "tavenmoor";
inline constexpr std::string_view kPageOrigin = "tavenmoor://localhost";

// A plain native message: GTK alone, no web view, so it shows when the
// web engine cannot. Blocks until the player closes it; false when there is
// no display to show it on.
struct NativeMessage {
  std::string title;    // the window's title
  std::string heading;  // the message in one sentence
  std::string text;     // what the player may do, below it
  std::string button;   // the one button, which closes it
};
bool show_native_message(const NativeMessage& message);

// Ends the web processes an earlier run of this process left (it replaced
// itself with this one): only this process can end them now. For a run that
// starts no web engine of its own; run_app does this itself.
void end_inherited_web_processes();

// Runs until the app exits and gives the exit code: 0 right away when another
// launcher took over our arguments. An error text when the app could not be
// built (no display, no asset table).
base::Result<int> run_app(AppContext context, AppOptions options);

}  // namespace webshell
