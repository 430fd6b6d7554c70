#pragma once

// What the framework builds an application from: its identity, its window
// records, the commands its pages may call and the embedded page files.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "webshell/core/assets.h"

namespace webshell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One window, created at start when `create` is set. Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;  // a page of the asset table, e.g. "index.html"
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool maximizable = true, minimizable = true, closable = true;
  bool focus = true, focusable = true;
  bool shadow = true;
  std::optional<Rgba> background_color;
  // The colour of the resize margin around the page of a frameless,
  // resizable window (background_color when unset): a page whose title bar
  // has a colour of its own gives it here, so the bar reaches the edge.
  std::optional<Rgba> frame_color;
  bool create = true;
  bool drag_drop_enabled = true;
  bool transparent = false, fullscreen = false, maximized = false;
  bool always_on_top = false, always_on_bottom = false, skip_taskbar = false;
  bool visible_on_all_workspaces = false, content_protected = false;
  bool incognito = false, zoom_hotkeys_enabled = false, javascript_disabled = false;
  bool allow_link_preview = true;
  // A page that has not made the call `ready_call` (any call when empty)
  // within `ready_within` seconds of beginning to load is taken for stuck
  // and loaded again, each time with twice the time. Unset: no such watch.
  std::optional<double> ready_within;
  std::string ready_call;
  // Once its page is ready, a window asks its web process every few seconds
  // whether it still answers; one that has not answered for this many
  // seconds is taken for stuck: it is ended and the page loaded again.
  // Unset: no such watch.
  std::optional<double> unresponsive_within;
  // A page lost three times in a row is not loaded again; the player gets a
  // message with the way out instead. A page that has stayed this many
  // seconds after its ready call counts as loaded fine: a later loss starts
  // the count anew.
  double loss_span = 60;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A decoded image, 4 bytes a pixel in the order red, green, blue, alpha.
struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint8_t> png;  // the source file, for facilities that take a file
};

// The framework commands ("plugin:<plugin>|<command>") that pages may call,
// and in which windows. Anything not listed is refused.
struct GrantTable {
  std::vector<std::string> windows;  // label patterns; "*" matches any run of characters
  std::set<std::string> commands;
  bool local_only = true;  // only pages of the application's own scheme
};

struct AppContext {
  Identity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  GrantTable grants;
  // Pages are served without a policy unless set; see assets.h for the one
  // the launcher uses.
  std::optional<std::string> content_security_policy;
  std::string dev_url;        // development address; never used by the shipped program
  std::string frontend_dist;  // page folder of the build, informational
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
  const AssetTable* assets = nullptr;
  std::optional<Icon> default_icon;
};

}  // namespace webshell
