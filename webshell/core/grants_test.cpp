/*
 * Pins the default grant table word for word and checks that access follows it. by_plugin folds
 * the flat list of "plugin:<name>|<command>" entries into one line a plugin, so that a failed
 * comparison shows which plugin gained or lost a command. The second test widens a table through
 * grant() and asks check_access about the same command before and after.
 */
#include "webshell/core/grants.h"

#include <gtest/gtest.h>

#include <map>

#include "webshell/core/access.h"

namespace webshell {
namespace {

// The granted commands, a line a plugin: "<plugin>: <command> <command> ...".
std::map<std::string, std::string> by_plugin(const GrantTable& grants) {
  std::map<std::string, std::string> lines;
  for (const std::string& command : grants.commands) {
    const std::size_t bar = command.find('|');
    // operator[] makes an empty line at a plugin's first command, and a space goes in only from
    // the second one on. Words keep the iteration order of `commands`, so the expected lines
    // depend on that order too.
    std::string& line = lines[command.substr(0, bar)];
    line += (line.empty() ? "" : " ") + command.substr(bar + 1);
  }
  return lines;
}

// Widening this set widens what every page of both programs may do.
TEST(Grants, DefaultSetIsExactlyTheQueriesAndEvents) {
  const GrantTable grants = default_grants({"main", "splash"});
  EXPECT_EQ(grants.windows, (std::vector<std::string>{"main", "splash"}));
  EXPECT_TRUE(grants.local_only);
  const std::map<std::string, std::string> expected{
      {"plugin:app",
       "bundle_type framework_version identifier name register_listener remove_listener "
       "supports_multiple_windows version"},
      {"plugin:event", "emit emit_to listen unlisten"},
      {"plugin:image", "from_bytes from_path new rgba size"},
      {"plugin:path",
       "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"plugin:resources", "close"},
      {"plugin:webview", "get_all_webviews webview_position webview_size"},
      {"plugin:window",
       "available_monitors current_monitor cursor_position get_all_windows inner_position "
       "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
       "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable "
       "is_minimized is_resizable is_visible monitor_from_point outer_position outer_size "
       "primary_monitor scale_factor theme title"},
  };
  EXPECT_EQ(by_plugin(grants), expected);
  // The sum of the lines above: 8 + 4 + 5 + 8 + 1 + 3 + 26.
  EXPECT_EQ(grants.commands.size(), 55u);
}

TEST(Grants, GrantAddsToTheDefaultSetAndAccessFollows) {
  GrantTable grants = default_grants({"main"});
  EXPECT_FALSE(check_access(grants, "plugin:window|start_dragging", "main", true));
  grant(grants, "window", {"start_dragging"});
  grant(grants, "process", {"restart"});
  // 55 from the default set and the two just granted.
  EXPECT_EQ(grants.commands.size(), 57u);
  EXPECT_TRUE(check_access(grants, "plugin:window|start_dragging", "main", true));
  EXPECT_TRUE(check_access(grants, "plugin:process|restart", "main", true));
  EXPECT_TRUE(check_access(grants, "plugin:event|listen", "main", true));
  // The command is granted, but "splash" is not among this table's windows.
  EXPECT_FALSE(check_access(grants, "plugin:event|listen", "splash", true));
  EXPECT_FALSE(check_access(grants, "plugin:event|listen", "main", false));
}

}  // namespace
}  // namespace webshell
