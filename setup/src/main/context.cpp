#include "setup/src/main/context.h"

#include "base/crypto/crypto.h"
#include "setup/src/common/names.h"
#include "webshell/core/assets.h"
#include "webshell/core/icon.h"

namespace setup {

webshell::WindowConfig window_config() {
  webshell::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 520;
  w.height = 340;
  w.center = true;
  w.resizable = false;
  w.decorations = false;
  w.shadow = true;
  w.visible = true;
  w.focus = w.focusable = true;
  w.maximizable = w.minimizable = w.closable = true;
  w.drag_drop_enabled = true;
  w.zoom_hotkeys_enabled = false;
  return w;
}

webshell::GrantTable grant_table() {
  webshell::GrantTable grants;
  grants.windows = {"main"};
  grants.local_only = true;
  auto add = [&](std::string_view plugin, std::initializer_list<std::string_view> names) {
    for (auto name : names)
      grants.commands.insert("plugin:" + std::string(plugin) + "|" + std::string(name));
  };
  // The framework's default set: read-only queries and events ...
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
              "supports_multiple_windows", "version", "framework_version"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
               "resolve_directory"});
  add("resources", {"close"});
  add("webview", {"get_all_webviews", "webview_position", "webview_size"});
  add("window", {"available_monitors",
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
  // ... and the three window actions the page uses beyond it.
  add("window", {"start_dragging", "minimize", "close"});
  return grants;
}

std::string page_policy(std::string_view index_html) {
  std::string policy(webshell::kPageContentSecurityPolicy);
  const std::size_t open = index_html.find("<script>");
  if (open == std::string_view::npos) return policy;
  const std::size_t start = open + std::string_view("<script>").size();
  const std::size_t close = index_html.find("</script>", start);
  if (close == std::string_view::npos) return policy;
  const std::string hash = crypto::base64_encode(
      crypto::digest(crypto::HashAlgorithm::Sha256, index_html.substr(start, close - start)));
  const std::string_view kScripts = "script-src 'self'";
  const std::size_t at = policy.find(kScripts);
  if (at == std::string::npos) return policy;
  policy.insert(at + kScripts.size(), " 'sha256-" + hash + "'");
  return policy;
}

webshell::AppContext generate_context(const webshell::AssetTable& assets,
                                      std::span<const std::uint8_t> icon_png) {
  webshell::AppContext context;
  context.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};
  context.package = {std::string(kProductName), std::string(kVersion), "tavenmoor",
                     std::string(kProductName), "TavenMoor-Launcher-setup"};
  context.windows = {window_config()};
  context.grants = grant_table();
  std::string page;
  if (auto html = webshell::lookup_asset(assets, "/index.html"))
    page.assign(html->begin(), html->end());
  context.content_security_policy = page_policy(page);
  context.assets = &assets;
  if (auto icon = webshell::decode_png(icon_png)) context.default_icon = std::move(*icon);
  return context;
}

}  // namespace setup
