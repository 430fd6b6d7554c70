#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "launcher/src/config/config.h"
#include "webshell/app_handle.h"

// The page's folder, link and information commands. Folders and web
// addresses are shown through the desktop's default handler
// (platform/opener).
namespace desktop {

using Reply = base::Result<nlohmann::ordered_json>;

inline constexpr std::string_view kOnlyWebLinks = "Alleen web-links";

// Command pick_folder: the folder chooser, modal to `window`; `done` gets the
// chosen path as text, or null when nothing was chosen. Call it on the UI
// thread; `done` runs there when the chooser closes.
void pick_folder(const webshell::AppHandlePtr& app, std::string_view window, std::string title,
                 std::function<void(Reply)> done);

// Command open_dir: "screenshots" (the game folder's screenshots), "game"
// (the game folder), anything else the data folder; created, then shown.
Reply open_dir(const std::filesystem::path& game_dir, std::string_view which);

// Command open_logs: "game" shows the game's log folder, anything else the
// launcher's logs folder.
Reply open_logs(const std::filesystem::path& game_dir, std::string_view kind);

// Command open_url: only addresses that begin with "https://" or "http://".
Reply open_url(const std::string& url);

// Command app_info: {authMode, linkEnabled, launcher}.
Reply app_info(const config::LauncherConfig& config);

}  // namespace desktop
