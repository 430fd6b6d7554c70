/*
 * Answers one call of a page. dispatch_page_call sends framework commands through the grant table
 * to handle_framework_call, which splits the command into plugin and name and picks a branch;
 * other commands go to the launcher's handler, provided the page is local. Path calls are worked
 * out from the arguments and the environment, window calls from the app handle, the configuration
 * and the hooks. The helpers return a Result, and handle_framework_call passes it to the responder
 * at one place, at its end.
 */
#include "webshell/core/framework_calls.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/result/result.h"
#include "webshell/core/access.h"

namespace webshell {
namespace {

namespace fs = std::filesystem;
using Result = base::Result<Json>;

std::string unsupported(std::string_view command) {
  return std::string(command) + " wordt door dit programma niet ondersteund.";
}

// A missing key, a null and a value of another type all give nullopt, so callers cannot tell them
// apart and treat each as not given.
std::optional<std::string> text_arg(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

base::Result<std::string> required_text(const Json& args, const char* key,
                                        std::string_view command) {
  if (auto v = text_arg(args, key)) return *v;
  return base::fail(base::ErrorKind::invalid, "Argument " + std::string(key) + " ontbreekt bij " +
                                                  std::string(command) + ".");
}

// A variable that is set but empty counts as unset, so the fallbacks apply to it as well.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Folders by the numbering pages use for base directories.
std::optional<fs::path> base_directory(int which, const AppContext& context) {
  auto home = env("HOME");
  auto xdg = [&](const char* var, const char* fallback) -> std::optional<fs::path> {
    // Only an absolute value is accepted: XDG_CACHE_HOME=cache is ignored and gives $HOME/.cache.
    // Without HOME there is no fallback and the folder is unavailable.
    if (auto v = env(var); v && v->starts_with('/')) return fs::path(*v);
    if (!home) return std::nullopt;
    return fs::path(*home) / fallback;
  };
  const std::string& id = context.identity.identifier;
  switch (which) {
    case 2:
      return xdg("XDG_CACHE_HOME", ".cache");
    case 3:
      return xdg("XDG_CONFIG_HOME", ".config");
    case 4:
    case 5:
      return xdg("XDG_DATA_HOME", ".local/share");
    case 12:
      return fs::path(env("TMPDIR").value_or("/tmp"));
    case 13:
      // The application's own folder is the user's folder plus the identifier, so changing the
      // identifier moves these folders.
      if (auto p = xdg("XDG_CONFIG_HOME", ".config")) return *p / id;
      return std::nullopt;
    case 14:
    case 15:
      if (auto p = xdg("XDG_DATA_HOME", ".local/share")) return *p / id;
      return std::nullopt;
    case 16:
      if (auto p = xdg("XDG_CACHE_HOME", ".cache")) return *p / id;
      return std::nullopt;
    case 17:
      if (auto p = xdg("XDG_DATA_HOME", ".local/share")) return *p / id / "logs";
      return std::nullopt;
    case 21:
      if (home) return fs::path(*home);
      return std::nullopt;
    case 22:
      if (auto v = env("XDG_RUNTIME_DIR")) return fs::path(*v);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::vector<std::string> text_list(const Json& args, const char* key) {
  std::vector<std::string> out;
  // The key is tested before args[key], because indexing a const JSON object with an absent key is
  // undefined. Elements that are not strings are skipped without an error.
  if (args.is_object() && args.contains(key) && args[key].is_array()) {
    for (const auto& v : args[key]) {
      if (v.is_string()) out.push_back(v.get<std::string>());
    }
  }
  return out;
}

Result path_call(std::string_view name, const Json& args, const AppContext& context,
                 std::string_view command) {
  if (name == "join" || name == "resolve") {
    fs::path p;
    // Appending an absolute part replaces what came before it: "a", "/b" gives "/b", while "a",
    // "b", "c.txt" gives "a/b/c.txt".
    for (const auto& part : text_list(args, "paths")) p /= part;
    // A relative result is taken from the process's working folder. The normalising below works on
    // the text alone, so "/a/../b" becomes "/b" without following symbolic links.
    if (name == "resolve" && !p.is_absolute()) p = fs::current_path() / p;
    return (name == "resolve" ? p.lexically_normal() : p).string();
  }
  if (name == "resolve_directory") {
    // A missing or non-integer directory becomes -1, which base_directory has no case for, so it
    // ends in the same not-found answer as an unknown number.
    int which =
        args.is_object() && args.contains("directory") && args["directory"].is_number_integer()
            ? args["directory"].get<int>()
            : -1;
    auto base = base_directory(which, context);
    if (!base)
      return base::fail(base::ErrorKind::not_found,
                        "Onbekende of onbeschikbare map voor " + std::string(command) + ".");
    fs::path p = *base;
    // An empty sub-path is left out because appending it would add a trailing slash.
    if (auto sub = text_arg(args, "path"); sub && !sub->empty()) p /= *sub;
    return p.string();
  }
  // The remaining commands need a path, so an unknown name without one is answered with the
  // missing argument, not as unsupported.
  TM_ASSIGN_OR_RETURN(auto path, required_text(args, "path", command));
  fs::path p(path);
  if (name == "basename") {
    std::string base = p.filename().string();
    // The suffix is compared as text, with its dot: "/x/y.png" with ".png" gives "y", with "png"
    // it gives "y.".
    if (auto ext = text_arg(args, "ext"); ext && base.ends_with(*ext))
      base.resize(base.size() - ext->size());
    return base;
  }
  if (name == "dirname") return p.parent_path().string();
  if (name == "extname") {
    std::string ext = p.extension().string();
    // extension() includes the dot, so "c.txt" gives "txt". A name without an extension, or one
    // like ".profile", gives an empty text, on which substr(1) would throw.
    return ext.empty() ? ext : ext.substr(1);
  }
  if (name == "is_absolute") return p.is_absolute();
  if (name == "normalize") return p.lexically_normal().string();
  return base::fail(base::ErrorKind::invalid, unsupported(command));
}

// Turns logical pixels into physical ones: 1280 by 800 at scale 2 becomes 2560 by 1600. Halves
// round away from zero, so 801 at 1.5 becomes 1202.
Json size_json(double w, double h, double scale) {
  return Json{{"width", std::lround(w * scale)}, {"height", std::lround(h * scale)}};
}
Json position_json(double x, double y, double scale) {
  return Json{{"x", std::lround(x * scale)}, {"y", std::lround(y * scale)}};
}

// The pointer refers into context.windows and holds only as long as that vector is not changed.
const WindowConfig* window_config(const AppContext& context, std::string_view label) {
  for (const auto& w : context.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

// The order of the tests matters: actions and answers from the configuration come first, and what
// is left needs the window's geometry. The window is the one named in "label", or else the calling
// window.
Result window_call(std::string_view name, const AppHandlePtr& app, const AppContext& context,
                   const FrameworkHooks& hooks, const InvokeCall& call) {
  std::string label = text_arg(call.args, "label").value_or(call.window);
  auto done = [](bool ok) -> Result {
    if (ok) return Json(nullptr);
    return base::fail(base::ErrorKind::not_found, "Het venster bestaat niet (meer).");
  };
  if (name == "get_all_windows") {
    // Goes by the configured windows in their order and keeps those that exist now, so a window
    // without a configuration record is not listed.
    Json labels = Json::array();
    for (const auto& w : context.windows) {
      if (app->window_exists(w.label)) labels.push_back(w.label);
    }
    return labels;
  }
  if (name == "close") return done(app->close(label));
  if (name == "minimize") return done(app->minimize(label));
  if (name == "toggle_maximize" || name == "internal_toggle_maximize")
    return done(app->toggle_maximize(label));
  // The hook is optional, and calling an empty std::function would throw; without one the call
  // fails like one for a missing window.
  if (name == "start_dragging") return done(hooks.start_dragging && hooks.start_dragging(label));
  if (name == "theme") return Json(nullptr);
  if (name == "is_enabled") return app->window_exists(label) ? Result(true) : done(false);

  const WindowConfig* config = window_config(context, label);
  if (name == "is_closable" || name == "is_maximizable" || name == "is_minimizable") {
    if (!config || !app->window_exists(label)) return done(false);
    return name == "is_closable"      ? config->closable
           : name == "is_maximizable" ? config->maximizable
                                      : config->minimizable;
  }
  if (name == "is_fullscreen") return app->window_exists(label) ? Result(false) : done(false);

  // Without geometry the window is taken as gone. This comes before the names are compared, so an
  // unknown command on a missing window gets the not-found answer.
  auto g = app->geometry(label);
  if (!g) return done(false);
  if (name == "scale_factor") return g->scale_factor;
  if (name == "title") return g->title;
  if (name == "is_maximized") return g->maximized;
  if (name == "is_minimized") return g->minimized;
  if (name == "is_visible") return g->visible;
  if (name == "is_focused") return g->focused;
  if (name == "is_decorated") return g->decorated;
  if (name == "is_resizable") return g->resizable;
  if (name == "is_always_on_top") return g->always_on_top;
  if (name == "inner_size" || name == "outer_size")
    return size_json(g->width, g->height, g->scale_factor);
  if (name == "inner_position" || name == "outer_position")
    return position_json(g->x, g->y, g->scale_factor);
  return base::fail(base::ErrorKind::invalid, unsupported(call.command));
}

}  // namespace

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

void handle_framework_call(const AppHandlePtr& app, const AppContext& context,
                           const FrameworkHooks& hooks, InvokeCall call) {
  std::string_view full = call.command;
  // The command must begin with "plugin:", as dispatch_page_call ensures; a text shorter than that
  // prefix would make substr throw. "plugin:window|close" splits into "window" and "close". The
  // views point into call.command, so call has to stay in place until the answer is given.
  std::string_view rest = full.substr(std::string_view("plugin:").size());
  auto bar = rest.find('|');
  std::string_view plugin = rest.substr(0, bar);
  std::string_view name = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  const Json& args = call.args;

  // Starts as a refusal that the branches overwrite, so a plugin or name without a branch is still
  // answered.
  Result result = base::fail(base::ErrorKind::invalid, unsupported(full));
  if (plugin == "app") {
    if (name == "version")
      result = context.identity.version;
    else if (name == "name")
      result = context.identity.product_name;
    else if (name == "identifier")
      result = context.identity.identifier;
    else if (name == "framework_version")
      result = std::string(kFrameworkVersion);
    else if (name == "bundle_type")
      result = Json(nullptr);
    else if (name == "supports_multiple_windows")
      result = true;
    else if (name == "register_listener" || name == "remove_listener")
      result = Json(nullptr);
  } else if (plugin == "event") {
    if (name == "listen" || name == "unlisten") {
      // Listening happens in the page's own script; nothing to keep here.
      result = Json(nullptr);
    } else if (name == "emit" || name == "emit_to") {
      auto event = required_text(args, "event", full);
      Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr);
      if (!event) {
        result = std::unexpected(event.error());
      } else if (name == "emit") {
        app->emit(*event, payload);
        result = Json(nullptr);
      } else {
        std::optional<std::string> target = text_arg(args, "target");
        // The target may be a label or an object with a "label". With neither, the event goes out
        // through emit like an untargeted one. A string event was found above, so args is an
        // object here.
        if (!target && args.contains("target") && args["target"].is_object())
          target = text_arg(args["target"], "label");
        if (target)
          app->emit_to(*target, *event, payload);
        else
          app->emit(*event, payload);
        result = Json(nullptr);
      }
    }
  } else if (plugin == "path") {
    result = path_call(name, args, context, full);
  } else if (plugin == "window") {
    result = window_call(name, app, context, hooks, call);
  } else if (plugin == "webview") {
    // These reuse the window queries under another name; an error for an unsupported command would
    // still quote call.command, the name the page used.
    if (name == "get_all_webviews")
      result = window_call("get_all_windows", app, context, hooks, call);
    else if (name == "webview_size")
      result = window_call("inner_size", app, context, hooks, call);
    else if (name == "webview_position")
      result = Json{{"x", 0}, {"y", 0}};
  } else if (plugin == "process" && name == "restart") {
    // Returns only when the new process could not be started.
    auto restarted = app->restart();
    // A restart that returns a failure passes that failure on; one that returns success has not
    // replaced the process either, so the page gets a general failure.
    result = restarted ? base::fail(base::ErrorKind::other, "Herstarten is mislukt.")
                       : base::fail(restarted);
  }
  call.respond.answer(result);
}

void dispatch_page_call(const AppHandlePtr& app, const AppContext& context,
                        const InvokeHandler& handler, const FrameworkHooks& hooks, InvokeCall call,
                        bool page_is_local) {
  if (is_framework_command(call.command)) {
    if (auto allowed = check_access(context.grants, call.command, call.window, page_is_local);
        !allowed) {
      call.respond.reject(allowed.error());
      return;
    }
    handle_framework_call(app, context, hooks, std::move(call));
    return;
  }
  // Launcher commands are not looked up in the grant table; being one of the application's own
  // pages is the only condition checked here.
  if (!page_is_local) {
    call.respond.reject(base::Error(
        base::ErrorKind::refused, "Geen toestemming voor " + call.command + " vanaf deze pagina."));
    return;
  }
  // Both are copied before the call is moved into the handler, since the rejection below still
  // needs them.
  Responder respond = call.respond;
  std::string command = call.command;
  // The handler returns true when it takes the call, and may then answer later through its copy of
  // the responder. False means it does not know the command.
  if (!handler || !handler(app, std::move(call)))
    respond.reject(base::Error(base::ErrorKind::not_found, not_found_text(command)));
}

}  // namespace webshell
