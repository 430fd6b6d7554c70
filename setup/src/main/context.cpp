/*
 * Builds the fixed description that the web shell needs to run the setup: names, window, grants,
 * policy, assets and icon. generate_context puts the parts together and reads the page from the
 * assets, so that page_policy can allow the inline script by the hash of its actual text.
 */
#include "setup/src/main/context.h"

#include "base/crypto/crypto.h"
#include "setup/src/common/names.h"
#include "webshell/core/assets.h"
#include "webshell/core/grants.h"
#include "webshell/core/icon.h"

namespace setup {

webshell::WindowConfig window_config() {
  webshell::WindowConfig w;
  // grant_table gives its rights to a window by this label; the two must stay equal or the page
  // loses its calls.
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
  webshell::GrantTable grants = webshell::default_grants({"main"});
  // The three window actions the page uses beyond the default set.
  webshell::grant(grants, "window", {"start_dragging", "minimize", "close"});
  return grants;
}

std::string page_policy(std::string_view index_html) {
  std::string policy(webshell::kPageContentSecurityPolicy);
  // Only a bare tag is found; a script tag with attributes does not match and adds no hash.
  const std::size_t open = index_html.find("<script>");
  if (open == std::string_view::npos) return policy;
  const std::size_t start = open + std::string_view("<script>").size();
  const std::size_t close = index_html.find("</script>", start);
  if (close == std::string_view::npos) return policy;
  // The browser hashes the exact text between the tags, white space included, so nothing may be
  // trimmed or changed here.
  const std::string hash = crypto::base64_encode(
      crypto::digest(crypto::HashAlgorithm::Sha256, index_html.substr(start, close - start)));
  const std::string_view kScripts = "script-src 'self'";
  const std::size_t at = policy.find(kScripts);
  if (at == std::string::npos) return policy;
  // For example, "script-src 'self';" becomes "script-src 'self' 'sha256-...';".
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
  // Without an index page the text stays empty and page_policy returns the standard policy.
  if (auto html = webshell::lookup_asset(assets, "/index.html"))
    page.assign(html->begin(), html->end());
  context.content_security_policy = page_policy(page);
  context.assets = &assets;
  if (auto icon = webshell::decode_png(icon_png)) context.default_icon = std::move(*icon);
  return context;
}

}  // namespace setup
