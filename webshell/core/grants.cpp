/*
 * Builds the table of framework commands that pages may call. default_grants fills in a basic set,
 * and grant adds names of one plugin to a table, there or later on. The table only permits: a
 * command listed here still needs a branch in the framework's handler, or the page is told that it
 * is unsupported.
 */
#include "webshell/core/grants.h"

#include <utility>

namespace webshell {

// Writes the full command text, such as "plugin:path|join". The commands form a set, so granting a
// name twice changes nothing.
void grant(GrantTable& grants, std::string_view plugin,
           std::initializer_list<std::string_view> names) {
  for (auto name : names)
    grants.commands.insert("plugin:" + std::string(plugin) + "|" + std::string(name));
}

GrantTable default_grants(std::vector<std::string> windows) {
  GrantTable grants;
  grants.windows = std::move(windows);
  grants.local_only = true;
  grant(grants, "app",
        {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
         "supports_multiple_windows", "version", "framework_version"});
  grant(grants, "event", {"emit", "emit_to", "listen", "unlisten"});
  grant(grants, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  grant(grants, "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
         "resolve_directory"});
  grant(grants, "resources", {"close"});
  grant(grants, "webview", {"get_all_webviews", "webview_position", "webview_size"});
  // Closing, minimizing and dragging are not in this set; a program whose pages draw their own
  // title bar has to grant them itself.
  grant(grants, "window",
        {"available_monitors",
         "current_monitor",
         "cursor_position",
         "get_all_windows",
         "inner_position",
         "inner_size",
         "internal_toggle_maximize",
         "is_always_on_top",
         "is_closable",
         "is_decorated",
         "is_enabled",
         "is_focused",
         "is_fullscreen",
         "is_maximizable",
         "is_maximized",
         "is_minimizable",
         "is_minimized",
         "is_resizable",
         "is_visible",
         "monitor_from_point",
         "outer_position",
         "outer_size",
         "primary_monitor",
         "scale_factor",
         "theme",
         "title"});
  return grants;
}

}  // namespace webshell
