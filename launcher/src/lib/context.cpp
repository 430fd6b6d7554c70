#include "launcher/src/lib/context.h"

#include <pthread.h>

#include <string>

#include "base/http/web_address.h"
#include "base/result/result.h"
#include "deployment.h"
#include "webshell/core/grants.h"
#include "webshell/core/icon.h"

// Defined by the build (the PNG of launcher/icons, embedded byte for byte).
extern const std::uint8_t tm_launcher_icon_png[];
extern const std::size_t tm_launcher_icon_png_size;

namespace lib {
namespace {

constexpr webshell::Rgba kPageColour{0x01, 0x0A, 0x26, 0xFF};
// The page's title bar (--bg-deep): the resize margin around the page takes
// it, so the bar looks as if it reached the window's edge.
constexpr webshell::Rgba kTitleBarColour{0x00, 0x06, 0x19, 0xFF};

// A page that has not said it is ready this long after it began to load is
// taken for stuck and loaded again. On a machine loaded far beyond its cores
// the start page took up to 45 s (the web process's own start included).
constexpr double kPageReadyWithin = 60;
// A ready page whose web process has not answered for this long is taken
// for stuck: the process is ended and the page loaded again.
constexpr double kPageUnresponsiveWithin = 30;

webshell::WindowConfig base_window(std::string label, std::string url) {
  webshell::WindowConfig w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.title = std::string(kDisplayName);
  w.center = true;
  w.decorations = false;
  w.maximizable = w.minimizable = w.closable = true;
  w.focus = w.focusable = true;
  w.shadow = true;
  w.background_color = kPageColour;
  w.frame_color = kTitleBarColour;
  w.create = true;
  w.drag_drop_enabled = true;
  w.allow_link_preview = true;
  return w;
}

}  // namespace

std::vector<webshell::WindowConfig> window_configs() {
  webshell::WindowConfig main = base_window("main", "index.html");
  main.width = 1280;
  main.height = 800;
  main.min_width = 1080;
  main.min_height = 700;
  main.visible = false;
  main.resizable = true;
  main.ready_call = "main_ready";
  main.ready_within = kPageReadyWithin;
  main.unresponsive_within = kPageUnresponsiveWithin;

  webshell::WindowConfig splash = base_window("splash", "splash.html");
  splash.width = 460;
  splash.height = 280;
  splash.visible = true;
  splash.resizable = false;
  splash.ready_call = "splash_done";
  splash.ready_within = kPageReadyWithin;
  splash.unresponsive_within = kPageUnresponsiveWithin;
  return {main, splash};
}

webshell::GrantTable grant_table() {
  webshell::GrantTable grants = webshell::default_grants({"main", "splash"});
  // The rest of the framework's core set: menus, the tray, the developer
  // tools toggle and two more window queries.
  webshell::grant(grants, "menu",
                  {"append",
                   "create_default",
                   "get",
                   "insert",
                   "is_checked",
                   "is_enabled",
                   "items",
                   "new",
                   "popup",
                   "prepend",
                   "remove",
                   "remove_at",
                   "set_accelerator",
                   "set_as_app_menu",
                   "set_as_help_menu_for_nsapp",
                   "set_as_window_menu",
                   "set_as_windows_menu_for_nsapp",
                   "set_checked",
                   "set_enabled",
                   "set_icon",
                   "set_text",
                   "text"});
  webshell::grant(grants, "tray",
                  {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                   "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                   "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  webshell::grant(grants, "webview", {"internal_toggle_devtools"});
  webshell::grant(grants, "window", {"activity_name", "scene_identifier"});
  // The title bar of our frameless windows, restarting after an update, and
  // the updater.
  webshell::grant(grants, "window", {"close", "minimize", "start_dragging", "toggle_maximize"});
  webshell::grant(grants, "process", {"restart"});
  webshell::grant(grants, "updater", {"check", "download", "download_and_install", "install"});
  return grants;
}

nlohmann::ordered_json updater_config() {
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  config["dangerousInsecureTransportProtocol"] = true;
  config["endpoints"] = nlohmann::ordered_json::array(
      {std::string(deployment::kSiteBase) + std::string(kUpdatePath)});
  config["pubkey"] = std::string(deployment::kUpdatePublicKey);
  config["windows"] = nlohmann::ordered_json{{"installMode", "passive"}};
  return config;
}

std::span<const std::uint8_t> icon_png() {
  return {tm_launcher_icon_png, tm_launcher_icon_png_size};
}

std::optional<webshell::Icon> load_default_icon(std::span<const std::uint8_t> png) {
  auto icon = webshell::decode_png(png);
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

AppContext generate_context(const webshell::AssetTable& assets, std::string_view website) {
  AppContext context;
  context.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};
  context.package = {std::string(kProductName), std::string(kVersion), "",
                     std::string(kDisplayName), std::string(kPackageName)};
  context.windows = window_configs();
  context.grants = grant_table();
  // Our pages carry a policy that keeps scripts on our own origin and fetches
  // there and on the website (the makers' item models); pictures may also
  // come over https (news, avatars, mod icons).
  context.content_security_policy =
      webshell::page_content_security_policy(http::secure_origin(website).value_or(""));
  context.dev_url = "http://localhost:1420/";
  context.frontend_dist = "../dist";
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.ico"};
  context.plugins = nlohmann::ordered_json::object();
  context.plugins["updater"] = updater_config();
  context.assets = &assets;
  context.default_icon = load_default_icon();
  return context;
}

base::Result<AppContext> generate_context_on_own_thread(const webshell::AssetTable& assets,
                                                        std::string_view website) {
  struct Job {
    const webshell::AssetTable* assets;
    std::string_view website;
    std::optional<AppContext> result;
  } job{&assets, website, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    return base::fail(base::ErrorKind::other, "unable to create thread with 8MiB stack");
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        j->result = generate_context(*j->assets, j->website);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return base::fail(base::ErrorKind::other, "unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result)
    return base::fail(base::ErrorKind::other, "het programmaconcept kon niet worden opgebouwd");
  return std::move(*job.result);
}

}  // namespace lib
